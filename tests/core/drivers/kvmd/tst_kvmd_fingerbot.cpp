// The kvmd driver's Fingerbot presses against the fake kvmd of tests/peers/kvmd/: the press and
// the battery it reports, a KVM without a Fingerbot, and how a click's answer decides the hold.
#include "kvmd_press_rig.h"

using namespace kvmd_press;

class KvmdFingerbotTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One fake for the program, each case on a fresh start of it.
    void initTestCase() { QVERIFY(rig.start(zorv::test::kvmdComet)); } // the Comet: its Fingerbot
    void init() { QVERIFY(rig.fresh()); }

    void aFingerbotPressAndItsBattery();
    void aKvmWithoutFingerbotIsToldSoAndNotAskedAgainAtOnce();
    void aFingerbotClickAnswerDecidesTheHold_data();
    void aFingerbotClickAnswerDecidesTheHold();

private:
    Rig rig;
};

void KvmdFingerbotTest::aFingerbotPressAndItsBattery()
{
    QVERIFY(!rig.device->status().fingerbot);
    const auto pressed = rig.begin(*rig.device, kind("fingerbot_power"));
    // Asked on a short event line whether one is paired, then clicked; a clear press holds the
    // button for the press time and the settle time.
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(500 + 1000), longEnough);
    QVERIFY(rig.seen().contains("POST /api/fingerbot/click?press_time=500&angle_enum=2"));
    QVERIFY(rig.seen().contains("GET /api/ws?stream=0"));
    QCOMPARE(rig.act(*rig.another(), kind("atx_reset")),
             QStringLiteral("busy: Its Fingerbot is still holding the power button it was told to press. Try again "
                            "in 2 seconds."));
    QVERIFY(!pressed->has_value());
    rig.time += 1500;
    QTRY_VERIFY_WITH_TIMEOUT(pressed->has_value(), longEnough);
    QCOMPARE(told(**pressed), QStringLiteral("done: "));
    QVERIFY(rig.device->status().fingerbot.has_value()); // known paired: the status has its part

    QSignalSpy changed(rig.device.get(), &KvmdDevice::statusChanged);
    QVERIFY(rig.post(QStringLiteral("/fake/fingerbot"), {{"battery", 19.6}}));
    Probe::askBattery(*rig.device);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, longEnough);
    zorv::core::FingerbotFacts part = *rig.device->status().fingerbot;
    QCOMPARE(part.battery, std::optional<int>(20));
    QVERIFY(part.low);
    QCOMPARE(rig.seen().last(), QStringLiteral("GET /api/fingerbot/battery"));
    Probe::askBattery(*rig.device); // not due again yet
    QTest::qWait(50);
    QCOMPARE(rig.seen().count("GET /api/fingerbot/battery"), 1);
}

void KvmdFingerbotTest::aKvmWithoutFingerbotIsToldSoAndNotAskedAgainAtOnce()
{
    QVERIFY(rig.post(QStringLiteral("/fake/fingerbot"), {{"exist", false}}));
    QCOMPARE(rig.act(*rig.device, kind("fingerbot_power_long")),
             QStringLiteral("invalid: No Fingerbot is paired with this KVM"));
    QCOMPARE(rig.holds->left(rig.key()), 0);
    QCOMPARE(rig.act(*rig.another(), kind("fingerbot_power")),
             QStringLiteral("invalid: No Fingerbot is paired with this KVM"));
    QCOMPARE(rig.seen().count("GET /api/ws?stream=0"), 1);
    QVERIFY(!rig.seen().join(' ').contains("fingerbot/click"));

    const std::unique_ptr<KvmdDevice> comet = rig.another();
    Probe::versionEndpoint(*comet, false);
    QCOMPARE(rig.act(*comet, kind("fingerbot_power")),
             QStringLiteral("invalid: This KVM has no Fingerbot: that is a GL.iNet Comet's"));
}

void KvmdFingerbotTest::aFingerbotClickAnswerDecidesTheHold_data()
{
    QTest::addColumn<int>("status"); // -1: no answer within the click's time-out
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("next"); // what a press of another device object of the KVM is told next

    const QString unknown = QStringLiteral("action_unknown: The KVM's answer to the press says neither that it pressed "
                                           "nor that it did not (HTTP 200). It may have: look at the machine before "
                                           "pressing again.");
    const QString unclear = QStringLiteral("busy: The Fingerbot may still be pressing: the last press got no clear "
                                           "answer. Try again in 3 seconds.");
    QTest::newRow("404 in its words") << 404
        << QJsonValue(QJsonObject{{"ok", false}, {"result", QJsonObject{{"error", "E"}, {"error_msg", "Asleep"}}}})
        << "action_failed: The Fingerbot did not press: the KVM said \"Asleep\"" << "";
    QTest::newRow("404 without words") << 404 << QJsonValue(QJsonArray())
                                       << "action_failed: The Fingerbot did not press (the KVM answered HTTP 404)" << "";
    // The Comet's own calls answer a failure with kvmd's error envelope and 502.
    QTest::newRow("502 in its words") << 502
        << QJsonValue(QJsonObject{{"ok", false},
                                  {"result", QJsonObject{{"error", "BadRequestError"}, {"error_msg", "Failed to click"}}}})
        << "action_failed: The Fingerbot did not press: the KVM said \"Failed to click\"" << "";
    QTest::newRow("502 without words") << 502 << QJsonValue()
        << "action_unknown: The KVM's answer to the press says neither that it pressed nor that it did not (HTTP 502). "
           "It may have: look at the machine before pressing again."
        << unclear;
    QTest::newRow("200 without success") << 200
        << QJsonValue(QJsonObject{{"ok", true}, {"result", QJsonObject{{"result", "failed"}}}}) << unknown << unclear;
    QTest::newRow("no answer") << -1 << QJsonValue()
                               << "timeout: The KVM did not say whether its Fingerbot pressed. It may have: look at "
                                  "the machine before pressing again."
                               << unclear;
}

void KvmdFingerbotTest::aFingerbotClickAnswerDecidesTheHold()
{
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, outcome);
    QFETCH(QString, next);
    if (status == -1)
        QVERIFY(rig.answer(QStringLiteral("/api/fingerbot/click"), 200, QJsonValue(),
                           500 + rig.pace.fingerbotClickSlack + 3000));
    else
        QVERIFY(rig.answer(QStringLiteral("/api/fingerbot/click"), status, body));
    QCOMPARE(rig.act(*rig.device, kind("fingerbot_power")), outcome);
    QVERIFY(rig.seen().contains("POST /api/fingerbot/click?press_time=500&angle_enum=2"));
    if (next.isEmpty()) {
        QCOMPARE(rig.holds->left(rig.key()), 0);
        return;
    }
    QCOMPARE(rig.holds->left(rig.key()), 500 + rig.pace.fingerbotClickSlack + rig.pace.fingerbotSettle);
    QCOMPARE(rig.act(*rig.another(), kind("fingerbot_power_long")), next);
}

QTEST_MAIN(KvmdFingerbotTest)
#include "tst_kvmd_fingerbot.moc"
