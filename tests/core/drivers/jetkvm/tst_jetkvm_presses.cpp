// The JetKVM's presses against the fake JetKVM and its werift far end: the ATX power buttons,
// the JetKVM's own restart, Wake-on-LAN, the mouse jiggler, and the computers it can wake.
#include "support/jetkvm_rig.h"

#include <QJsonArray>

using zorv::base::Result;
using zorv::core::Action;
using zorv::core::Done;
using zorv::core::JetKvmDevice;
using zorv::core::WakeTarget;
using namespace zorv::test;

class TestJetKvmPresses : public JetKvmRigTest {
    Q_OBJECT

private Q_SLOTS:
    void presses_data();
    void presses();
    void atxPressWithoutTheExtension();
    void rebootWhoseLineEndsMayHaveBeenDone();
    void wakeTargets();
};

void TestJetKvmPresses::presses_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QJsonObject>("params");
    QTest::newRow("power") << Action(QStringLiteral("atx_power")) << QStringLiteral("setATXPowerAction")
                           << QJsonObject{{"action", "power-short"}};
    QTest::newRow("power held") << Action(QStringLiteral("atx_power_long")) << QStringLiteral("setATXPowerAction")
                                << QJsonObject{{"action", "power-long"}};
    QTest::newRow("reset") << Action(QStringLiteral("atx_reset")) << QStringLiteral("setATXPowerAction")
                           << QJsonObject{{"action", "reset"}};
    QTest::newRow("wake") << wordAction(QStringLiteral("wol"), QStringLiteral("aa:BB-cc:dd-EE:ff"))
                          << QStringLiteral("sendWOLMagicPacket") << QJsonObject{{"macAddress", "aa:BB-cc:dd-EE:ff"}};
    QTest::newRow("jiggler on") << Action(QStringLiteral("jiggler_on")) << QStringLiteral("setJigglerState")
                                << QJsonObject{{"enabled", true}};
    QTest::newRow("jiggler off") << Action(QStringLiteral("jiggler_off")) << QStringLiteral("setJigglerState")
                                 << QJsonObject{{"enabled", false}};
}

void TestJetKvmPresses::presses()
{
    QFETCH(Action, action);
    QFETCH(QString, method);
    QFETCH(QJsonObject, params);
    const auto device = rig.device();
    const Result<Done> done = acted(*device, action);
    QVERIFY2(done.ok(), qPrintable(messageOf(done)));
    QCOMPARE(done.value().note, QString());
    QCOMPARE(rig.callsOf(method), QList<QJsonObject>{params});
    if (method == u"setATXPowerAction")
        QCOMPARE(rig.heard(QStringLiteral("rpc")).filter(QStringLiteral("getActiveExtension")).size() >= 1, true);
}

void TestJetKvmPresses::atxPressWithoutTheExtension()
{
    QVERIFY(rig.set({{"atx", false}}));
    const auto device = rig.device();
    const Result<Done> done = acted(*device, Action(QStringLiteral("atx_power")));
    QCOMPARE(codeOf(done), QStringLiteral("action_failed"));
    QCOMPARE(messageOf(done), QStringLiteral("This JetKVM has no ATX power extension switched on"));
    QCOMPARE(rig.callsOf(QStringLiteral("setATXPowerAction")).size(), 0);
    QVERIFY(!device->status().can->contains(QStringLiteral("power")));
}

void TestJetKvmPresses::rebootWhoseLineEndsMayHaveBeenDone()
{
    // The JetKVM goes to restart without answering: the call is answered as one that may have
    // been done, which the wall tells apart from a refusal ("timeout").
    const auto device = rig.device();
    const Result<Done> done = acted(*device, Action(QStringLiteral("reboot")));
    QCOMPARE(codeOf(done), QStringLiteral("timeout"));
    QVERIFY2(messageOf(done).endsWith(QStringLiteral("it may have been done")), qPrintable(messageOf(done)));
    QVERIFY(JetKvmDevice::saysNoAnswer(done.error()));
    QCOMPARE(rig.callsOf(QStringLiteral("reboot")), (QList<QJsonObject>{{{"force", true}}}));
}

void TestJetKvmPresses::wakeTargets()
{
    const auto device = rig.device();
    const Result<QList<WakeTarget>> targets =
        answerTo<QList<WakeTarget>>([&](auto answer) { device->askWakeTargets(answer); });
    QVERIFY(targets.ok());
    QCOMPARE(targets.value().size(), 1);
    QCOMPARE(targets.value().first().name, QStringLiteral("Desk"));
    QCOMPARE(targets.value().first().mac, QStringLiteral("aa:bb:cc:dd:ee:ff"));
}

QTEST_GUILESS_MAIN(TestJetKvmPresses)
#include "tst_jetkvm_presses.moc"
