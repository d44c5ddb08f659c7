// The kvmd driver's actions other than presses against the fake kvmd of tests/peers/kvmd/: keys,
// text, Wake-on-LAN, reboot, the jiggler and port switches, the request the fake saw and how its
// answer was judged.
#include "kvmd_press_rig.h"

using namespace kvmd_press;

class KvmdActionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One fake for the program, each case on a fresh start of it: the Comet, which has every
    // call of the table; a plain PiKVM beside it.
    void initTestCase() { QVERIFY(rig.start(zorv::test::kvmdComet) && plain.start()); }
    void init() { QVERIFY(rig.fresh() && plain.fresh()); }

    void everyAction_data();
    void everyAction();
    void aPortSwitchTakesTheNewInput();
    void aPlainPiKvmHasNoRebootNorWakeOnLan();
    void aPressKnownToBeRefusedIsInTheStatus();

private:
    Rig rig;
    Rig plain;
};

void KvmdActionsTest::everyAction_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("answerPath"); // the fake answers this path as told; empty: its own way
    QTest::addColumn<int>("answerStatus");
    QTest::addColumn<QJsonValue>("answerBody");
    QTest::addColumn<QString>("request");    // the last request the fake saw; empty: none at all
    QTest::addColumn<QString>("outcome");

    const QJsonValue none;
    const QString shortcut = QStringLiteral("POST /api/hid/events/send_shortcut?keys=");
    QTest::newRow("keys") << Action::keys("ControlLeft,KeyA") << "" << 0 << none << shortcut + "ControlLeft,KeyA"
                          << "done: ";
    QTest::newRow("ctrl_alt_del") << kind("ctrl_alt_del") << "" << 0 << none
                                  << shortcut + "ControlLeft,AltLeft,Delete" << "done: ";
    QTest::newRow("2000 characters with enter") << Action::text(QString(2000, u'a'), true) << "" << 0 << none
                                                << "POST /api/hid/print?limit=0" << "done: ";
    QTest::newRow("wol") << Action::wake("aa-bb-cc-dd-ee-ff") << "" << 0 << none
                         << "POST /api/wol/wake?mac=aa-bb-cc-dd-ee-ff" << "done: ";
    QTest::newRow("reboot") << kind("reboot") << "" << 0 << none << "POST /api/upgrade/reboot" << "done: ";
    QTest::newRow("jiggler_on") << kind("jiggler_on") << "" << 0 << none << "POST /api/hid/set_params?jiggler=1"
                                << "done: ";
    QTest::newRow("jiggler_off") << kind("jiggler_off") << "" << 0 << none << "POST /api/hid/set_params?jiggler=0"
                                 << "done: ";
    QTest::newRow("port") << Action::port(1) << "" << 0 << none << "POST /api/switch/set_active?port=1" << "done: ";

    const QJsonObject notDone{{"ok", false}, {"result", QJsonObject{{"error", "HidError"}, {"error_msg", "HID is offline"}}}};
    QTest::newRow("200 that says not done") << Action::keys("ControlLeft,KeyA") << "/api/hid/events/send_shortcut"
                                            << 200 << QJsonValue(notDone) << shortcut + "ControlLeft,KeyA"
                                            << "action_failed: HID is offline";
    QTest::newRow("503") << kind("jiggler_on") << "/api/hid/set_params" << 503 << none
                         << "POST /api/hid/set_params?jiggler=1"
                         << "action_unknown: The KVM answered HTTP 503 without saying whether it did it. It may have: "
                            "look at the machine before sending it again.";
    // What kvmd answers when its handler raised: the KVM says why it did not do it.
    const QJsonObject raised{{"ok", false},
                             {"result", QJsonObject{{"error", "RuntimeError"}, {"error_msg", "The HID is not ready"}}}};
    QTest::newRow("500 that says why") << kind("jiggler_on") << "/api/hid/set_params" << 500 << QJsonValue(raised)
                                       << "POST /api/hid/set_params?jiggler=1" << "action_failed: The HID is not ready";
    QTest::newRow("500 with only the error's name")
        << Action::keys("ControlLeft,KeyA") << "/api/hid/events/send_shortcut" << 500
        << QJsonValue(QJsonObject{{"ok", false}, {"result", QJsonObject{{"error", "RuntimeError"}}}})
        << shortcut + "ControlLeft,KeyA" << "action_failed: RuntimeError";
    QTest::newRow("reboot refused") << kind("reboot") << "/api/upgrade/reboot" << 409 << QJsonValue(notDone)
                                    << "POST /api/upgrade/reboot" << "action_failed: HID is offline";
    QTest::newRow("reboot unanswered") << kind("reboot") << "/api/upgrade/reboot" << -1 << none
                                       << "POST /api/upgrade/reboot" << "done: ";

    QTest::newRow("no such port") << Action::port(2) << "" << 0 << none << "" << "invalid: This KVM has no such port";
    QTest::newRow("power key") << Action::keys("ControlLeft,Power") << "" << 0 << none << ""
                               << "invalid: The keyboard's Power key is not sent. A machine's power is under Power.";
    QTest::newRow("2001 characters") << Action::text(QString(2001, u'a'), false) << "" << 0 << none << ""
                                     << "invalid: Text must be 1 to 2000 characters";
    QTest::newRow("unknown") << kind("power_on") << "" << 0 << none << "" << "invalid: This KVM cannot do that";
}

void KvmdActionsTest::everyAction()
{
    QFETCH(Action, action);
    QFETCH(QString, answerPath);
    QFETCH(int, answerStatus);
    QFETCH(QJsonValue, answerBody);
    QFETCH(QString, request);
    QFETCH(QString, outcome);
    Probe::looked(*rig.device, lookedAs(true, true, 2));
    if (answerStatus == -1)
        QVERIFY(rig.answer(answerPath, 200, QJsonValue(), rig.pace.wait + 3000)); // answered long after the time-out
    else if (!answerPath.isEmpty())
        QVERIFY(rig.answer(answerPath, answerStatus, answerBody));
    QCOMPARE(rig.act(*rig.device, action), outcome);
    const QStringList seen = rig.seen();
    QCOMPARE(seen.isEmpty() ? QString() : seen.last(), request);
}

void KvmdActionsTest::aPortSwitchTakesTheNewInput()
{
    Probe::looked(*rig.device, lookedAs(true, true, 2));
    QSignalSpy changed(rig.device.get(), &KvmdDevice::statusChanged);
    QVERIFY(!rig.device->lookDue());
    QCOMPARE(rig.act(*rig.device, Action::port(1)), QStringLiteral("done: "));
    QCOMPARE(rig.device->status().ports.active, 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(rig.device->lookDue());
}

void KvmdActionsTest::aPlainPiKvmHasNoRebootNorWakeOnLan()
{
    const QString noReboot =
        QStringLiteral("invalid: This KVM has no reboot that Zorv can ask for: restart it from its own page.");
    const QString noWake = QStringLiteral(
        "invalid: This KVM has no Wake-on-LAN that Zorv can ask for: wake the machine from the KVM's own page.");
    // Before any look the calls go out, and kvmd 4.x's 404 is told as what the KVM lacks.
    QCOMPARE(plain.act(*plain.device, kind("reboot")), noReboot);
    QCOMPARE(plain.seen().last(), QStringLiteral("POST /api/upgrade/reboot"));
    QCOMPARE(plain.act(*plain.device, Action::wake("aa-bb-cc-dd-ee-ff")), noWake);

    // The first look learns the make: neither is offered, nor are its wake targets asked.
    QVERIFY(plain.post(QStringLiteral("/fake/board"), {{"power", true}}));
    QSignalSpy looked(plain.device.get(), &KvmdDevice::looked);
    plain.device->look();
    QVERIFY(looked.wait(longEnough));
    const Status shown = plain.device->status();
    QCOMPARE(shown.refuses.keys(), (QStringList{"reboot", "wol"}));
    QCOMPARE(u"invalid: "_qs + shown.refuses.value(u"reboot"_qs), noReboot);
    const qsizetype before = plain.seen().size();
    const auto targets = zorv::test::answerTo<QList<zorv::core::WakeTarget>>(
        [&](auto answer) { plain.device->askWakeTargets(answer); });
    QVERIFY(targets.ok() && targets->isEmpty());
    QCOMPARE(plain.seen().size(), before);

    // The Comet has both.
    QVERIFY(rig.post(QStringLiteral("/fake/board"), {{"power", true}}));
    QSignalSpy cometLooked(rig.device.get(), &KvmdDevice::looked);
    rig.device->look();
    QVERIFY(cometLooked.wait(longEnough));
    QVERIFY(rig.device->status().refuses.isEmpty());
}

void KvmdActionsTest::aPressKnownToBeRefusedIsInTheStatus()
{
    Probe::looked(*plain.device, lookedAs(false, true));
    const QMap<QString, QString> refused = plain.device->status().refuses;
    QCOMPARE(refused.keys(), (QStringList{"atx_power", "fingerbot_power"}));
    // Said before anything is pressed: why a press would be refused, not that nothing was pressed.
    QVERIFY(refused.value(u"atx_power"_qs).startsWith(u"Whether this machine is on is not known."_qs));
    // The press's own refusal says it, with the same words after.
    QCOMPARE(plain.act(*plain.device, kind("atx_power")),
             u"power_unknown: Nothing was pressed: w"_qs + refused.value(u"atx_power"_qs).mid(1));
    Probe::looked(*plain.device, lookedAs(true, true));
    QVERIFY(plain.device->status().refuses.isEmpty());
}

QTEST_MAIN(KvmdActionsTest)
#include "tst_kvmd_actions.moc"
