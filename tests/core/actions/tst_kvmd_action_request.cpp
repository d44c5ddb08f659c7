#include "core/actions/action.h"
#include "core/actions/kvmd_action_request.h"
#include "core/actions/own_action.h"

#include <QTest>

using zorv::core::Action;
using zorv::core::kvmdRequestFor;

Q_DECLARE_METATYPE(zorv::core::Action)

namespace {

Action with(const char* kind)
{
    return Action(QString::fromLatin1(kind));
}

const QString astral = QString::fromUcs4(U"\U0001F600");

} // namespace

class KvmdActionRequestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every kind: the request it becomes, or its refusal (always "invalid").
    void everyKind_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("ports");
        QTest::addColumn<QString>("path"); // empty: refused
        QTest::addColumn<QString>("query"); // or the refusal's message
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("timeOut");

        const QByteArray none;
        QTest::newRow("port 0 of one") << Action::port(0) << 1 << "/api/switch/set_active" << "port=0" << none << 30000;
        QTest::newRow("port 3 of four") << Action::port(3) << 4 << "/api/switch/set_active" << "port=3" << none << 30000;
        QTest::newRow("port = ports") << Action::port(4) << 4 << "" << "This KVM has no such port" << none << 0;
        QTest::newRow("port -1") << Action::port(-1) << 4 << "" << "This KVM has no such port" << none << 0;
        QTest::newRow("port without a status") << Action::port(0) << 0 << "" << "This KVM has no such port" << none << 0;

        QTest::newRow("wol dashes") << Action::wake("aa-bb-cc-dd-ee-ff") << 0 << "/api/wol/wake" << "mac=aa-bb-cc-dd-ee-ff"
                                    << none << 0;
        QTest::newRow("wol colons") << Action::wake("AA:BB:CC:DD:EE:FF") << 0 << "/api/wol/wake" << "mac=AA:BB:CC:DD:EE:FF"
                                    << none << 0;
        QTest::newRow("wol mixed") << Action::wake("aa:bb-cc:dd-ee:ff") << 0 << "/api/wol/wake" << "mac=aa:bb-cc:dd-ee:ff"
                                   << none << 0;
        QTest::newRow("wol bare") << Action::wake("aabbccddeeff") << 0 << "" << "Not a valid MAC address" << none << 0;
        QTest::newRow("wol trailing line") << Action::wake("aa:bb:cc:dd:ee:ff\n") << 0 << ""
                                           << "Not a valid MAC address" << none << 0;

        QTest::newRow("keys") << Action::keys("ControlLeft,AltLeft,Delete") << 0 << "/api/hid/events/send_shortcut"
                              << "keys=ControlLeft,AltLeft,Delete" << none << 0;
        QTest::newRow("keys PowerOff") << Action::keys("ControlLeft,PowerOff") << 0 << "/api/hid/events/send_shortcut"
                                       << "keys=ControlLeft,PowerOff" << none << 0;
        QTest::newRow("keys Power") << Action::keys("ControlLeft,Power") << 0 << ""
                                    << "The keyboard's Power key is not sent. A machine's power is under Power." << none << 0;
        QTest::newRow("keys one letter") << Action::keys("A") << 0 << "" << "Not a valid key combination" << none << 0;
        QTest::newRow("keys nine names") << Action::keys("Aa,Bb,Cc,Dd,Ee,Ff,Gg,Hh,Ii") << 0 << ""
                                         << "Not a valid key combination" << none << 0;
        QTest::newRow("keys eight names") << Action::keys("Aa,Bb,Cc,Dd,Ee,Ff,Gg,Hh") << 0
                                          << "/api/hid/events/send_shortcut" << "keys=Aa,Bb,Cc,Dd,Ee,Ff,Gg,Hh" << none << 0;

        const QString full(2000, u'x');
        QTest::newRow("text") << Action::text("héllo", false) << 0 << "/api/hid/print" << "limit=0"
                              << QByteArray("h\xc3\xa9llo") << 90000;
        QTest::newRow("text with enter") << Action::text("ls", true) << 0 << "/api/hid/print" << "limit=0"
                                         << QByteArray("ls\n") << 90000;
        QTest::newRow("2000 characters") << Action::text(full, false) << 0 << "/api/hid/print" << "limit=0"
                                         << full.toUtf8() << 90000;
        // Enter's line feed is not counted against what the user typed.
        QTest::newRow("2000 characters with enter") << Action::text(full, true) << 0 << "/api/hid/print" << "limit=0"
                                                    << full.toUtf8() + '\n' << 90000;
        QTest::newRow("2001 characters") << Action::text(full + u'x', false) << 0 << ""
                                         << "Text must be 1 to 2000 characters" << none << 0;
        QTest::newRow("1999 and one astral") << Action::text(QString(1999, u'x') + astral, false) << 0
                                             << "/api/hid/print" << "limit=0"
                                             << (QString(1999, u'x') + astral).toUtf8() << 90000;
        QTest::newRow("2000 and one astral") << Action::text(full + astral, false) << 0 << ""
                                             << "Text must be 1 to 2000 characters" << none << 0;
        QTest::newRow("empty text") << Action::text("", true) << 0 << "" << "Text must be 1 to 2000 characters"
                                    << none << 0;

        QTest::newRow("reboot") << with("reboot") << 0 << "/api/upgrade/reboot" << "" << none << 0;
        QTest::newRow("ctrl_alt_del") << with("ctrl_alt_del") << 0 << "/api/hid/events/send_shortcut"
                                      << "keys=ControlLeft,AltLeft,Delete" << none << 0;
        QTest::newRow("atx_power") << with("atx_power") << 0 << "/api/atx/click" << "button=power" << none << 0;
        QTest::newRow("atx_power_long") << with("atx_power_long") << 0 << "/api/atx/click" << "button=power_long"
                                        << none << 0;
        QTest::newRow("atx_reset") << with("atx_reset") << 0 << "/api/atx/click" << "button=reset" << none << 0;
        QTest::newRow("jiggler_on") << with("jiggler_on") << 0 << "/api/hid/set_params" << "jiggler=1" << none << 0;
        QTest::newRow("jiggler_off") << with("jiggler_off") << 0 << "/api/hid/set_params" << "jiggler=0" << none << 0;

        QTest::newRow("fingerbot is not a request") << with("fingerbot_power") << 0 << "" << "This KVM cannot do that"
                                                    << none << 0;
        QTest::newRow("case counts") << with("Reboot") << 0 << "" << "This KVM cannot do that" << none << 0;
        QTest::newRow("custom") << with("custom") << 0 << "" << "This KVM cannot do that" << none << 0;
    }

    void everyKind()
    {
        QFETCH(Action, action);
        QFETCH(int, ports);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(int, timeOut);
        const auto request = kvmdRequestFor(action, ports);
        if (path.isEmpty()) {
            QVERIFY(!request.ok());
            QCOMPARE(request.error().codeText(), QStringLiteral("invalid"));
            QCOMPARE(request.error().messageText(), query);
            return;
        }
        QVERIFY2(request.ok(), request.ok() ? "" : request.error().message.c_str());
        QCOMPARE(request->path, path);
        QCOMPARE(request->query.toString(QUrl::FullyDecoded), query);
        QCOMPARE(request->body, body);
        QCOMPARE(request->timeOutMs, timeOut);
    }

    // The saved actions check by the same rule: what they accept is what the driver sends.
    void savedActionsCheckByTheSameRule_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("three") << "ControlLeft,AltLeft,Delete";
        QTest::newRow("power") << "Power";
        QTest::newRow("power off") << "PowerOff";
        QTest::newRow("lower case") << "controlLeft";
        QTest::newRow("nine") << "Aa,Bb,Cc,Dd,Ee,Ff,Gg,Hh,Ii";
        QTest::newRow("seventeen letters") << "Abcdefghijklmnopq";
        QTest::newRow("empty") << "";
    }

    void savedActionsCheckByTheSameRule()
    {
        QFETCH(QString, keys);
        QCOMPARE(zorv::core::isValidKeysAction(keys), kvmdRequestFor(Action::keys(keys), 0).ok());
    }

    void aSavedTextIsCheckedWithoutItsEnter()
    {
        const QString full(2000, u'x');
        QVERIFY(zorv::core::isTypableText(full));
        QVERIFY(kvmdRequestFor(Action::text(full, true), 0).ok());
        QVERIFY(!zorv::core::isTypableText(full + u'x'));
    }
};

QTEST_GUILESS_MAIN(KvmdActionRequestTest)
#include "tst_kvmd_action_request.moc"
