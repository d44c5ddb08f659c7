// The kvmd driver's power-board presses against the fake kvmd of tests/peers/kvmd/: what is
// refused before the click, the click the fake saw, how its answer was judged and the hold it
// leaves.
#include "kvmd_press_rig.h"

using namespace kvmd_press;

class KvmdPressesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One fake for the program, each case on a fresh start of it.
    void initTestCase() { QVERIFY(rig.start() && comet.start(zorv::test::kvmdComet)); }
    void init() { QVERIFY(rig.fresh() && comet.fresh()); }

    void theShortPressIsRefusedWhileTheLightIsOffAndAPictureShows_data();
    void theShortPressIsRefusedWhileTheLightIsOffAndAPictureShows();
    void aClickAnswerDecidesTheHold_data();
    void aClickAnswerDecidesTheHold();
    void aBoardThatIsNotReadySaysSoInItsWords_data();
    void aBoardThatIsNotReadySaysSoInItsWords();
    void aSecondPressIsRefusedWhileOneIsUnderWay();
    void aBusyBoardIsNotPressed();
    void aDeviceGoneWithAPressOutLeavesTheKvmHeldUnclear();
    void anEqualBoardEventIsNoChange();

private:
    Rig rig;
    Rig comet; // the other make, whose board answers its failures as server errors
};

void KvmdPressesTest::theShortPressIsRefusedWhileTheLightIsOffAndAPictureShows_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("severalInputs");
    QTest::addColumn<bool>("refused");
    QTest::newRow("atx_power") << "atx_power" << false << true;
    QTest::newRow("atx_power, several inputs") << "atx_power" << true << true;
    QTest::newRow("fingerbot_power") << "fingerbot_power" << false << true;
    QTest::newRow("atx_power_long") << "atx_power_long" << false << false;
    QTest::newRow("atx_reset") << "atx_reset" << false << false;
}

void KvmdPressesTest::theShortPressIsRefusedWhileTheLightIsOffAndAPictureShows()
{
    QFETCH(QString, word);
    QFETCH(bool, severalInputs);
    QFETCH(bool, refused);
    Probe::looked(*rig.device, lookedAs(false, true));
    if (severalInputs)
        Probe::severalInputs(*rig.device);
    const auto outcome = rig.begin(*rig.device, kind(word));
    if (refused) {
        QVERIFY(!outcome->has_value());
        QTRY_VERIFY(outcome->has_value());
        const QString said = told(**outcome);
        QVERIFY2(said.startsWith(QLatin1String("power_unknown: Nothing was pressed: whether this machine is on is not "
                                               "known.")),
                 qPrintable(said));
        QCOMPARE(said.contains(QLatin1String("several inputs")), severalInputs);
        QVERIFY(rig.seen().isEmpty());
        QCOMPARE(rig.holds->left(rig.key()), 0);
        return;
    }
    // Sent with the power taken as not known, and answered without a watch.
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(word == "atx_power_long" ? rig.pace.boardLongPress : 500), longEnough);
    rig.time += 10000;
    QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), longEnough);
    QCOMPARE(told(**outcome), QStringLiteral("done: "));
    const QStringList seen = rig.seen();
    QCOMPARE(seen.last(), word == "atx_reset" ? QStringLiteral("POST /api/atx/click?button=reset")
                                              : QStringLiteral("POST /api/atx/click?button=power_long"));
}

void KvmdPressesTest::aClickAnswerDecidesTheHold_data()
{
    QTest::addColumn<int>("status"); // -1: no answer within the click's time-out
    QTest::addColumn<QJsonValue>("body");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<qint64>("left");    // the hold after the answer
    QTest::addColumn<bool>("unclear");

    const QJsonValue none;
    QTest::newRow("409") << 409 << QJsonValue(QJsonObject{{"ok", false},
                                     {"result", QJsonObject{{"error_msg", "Performing another ATX operation"}}}})
                         << "action_failed: Performing another ATX operation" << qint64(0) << false;
    QTest::newRow("200 that says not done") << 200 << QJsonValue(QJsonObject{{"ok", false}, {"result", QJsonObject()}})
                                            << "action_failed: The device refused (HTTP 200)" << qint64(0) << false;
    QTest::newRow("500 in its words")
        << 500
        << QJsonValue(QJsonObject{{"ok", false},
                                  {"result", QJsonObject{{"error", "AtxError"}, {"error_msg", "The board is asleep"}}}})
        << "action_failed: The board is asleep" << qint64(0) << false;
    QTest::newRow("500") << 500 << none
                         << "action_unknown: The KVM's answer to the press says neither that it pressed nor that it "
                            "did not (HTTP 500). It may have: look at the machine before pressing again."
                         << qint64(2000) << true;
    QTest::newRow("no answer") << -1 << none
                               << "timeout: The KVM did not say whether its board pressed the button. It may have: "
                                  "look at the machine before pressing again."
                               << qint64(2000) << true;
}

void KvmdPressesTest::aClickAnswerDecidesTheHold()
{
    QFETCH(int, status);
    QFETCH(QJsonValue, body);
    QFETCH(QString, outcome);
    QFETCH(qint64, left);
    QFETCH(bool, unclear);
    if (status == -1)
        QVERIFY(rig.answer(QStringLiteral("/api/atx/click"), 200, QJsonValue(), rig.pace.boardClickTimeout + 3000));
    else
        QVERIFY(rig.answer(QStringLiteral("/api/atx/click"), status, body));
    QCOMPARE(rig.act(*rig.device, kind("atx_reset")), outcome);
    QCOMPARE(rig.holds->left(rig.key()), left);
    QCOMPARE(rig.holds->isUnclear(rig.key()), unclear);
    QCOMPARE(rig.seen().last(), QStringLiteral("POST /api/atx/click?button=reset"));
    if (left == 0) { // nothing is held: the next press goes at once
        const auto again = rig.begin(*rig.device, kind("atx_reset"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(500), longEnough);
        rig.time += 500;
        QTRY_VERIFY_WITH_TIMEOUT(again->has_value(), longEnough);
        QCOMPARE(told(**again), QStringLiteral("done: "));
    }
}

// A board that cannot press answers a click with kvmd's error envelope, by make with 400 or as
// a server error: either way the press is told in the KVM's words as not done, nothing stays
// held, and once the board is ready the next press goes at once.
void KvmdPressesTest::aBoardThatIsNotReadySaysSoInItsWords_data()
{
    QTest::addColumn<bool>("onTheComet");
    QTest::newRow("kvmd 4.x, 400") << false;
    QTest::newRow("the Comet, 500") << true;
}

void KvmdPressesTest::aBoardThatIsNotReadySaysSoInItsWords()
{
    QFETCH(bool, onTheComet);
    Rig& on = onTheComet ? comet : rig;
    QVERIFY(on.post(QStringLiteral("/fake/board"), {{"ready", false}}));
    QCOMPARE(on.act(*on.device, kind("atx_reset")), QStringLiteral("action_failed: The ATX board is not ready"));
    QCOMPARE(on.seen().last(), QStringLiteral("POST /api/atx/click?button=reset"));
    QCOMPARE(on.holds->left(on.key()), 0);
    QVERIFY(!on.holds->isUnclear(on.key()));

    QVERIFY(on.post(QStringLiteral("/fake/board"), {{"ready", true}}));
    const auto again = on.begin(*on.device, kind("atx_reset"));
    QTRY_VERIFY_WITH_TIMEOUT(on.heldClearFor(500), longEnough);
    on.time += 500;
    QTRY_VERIFY_WITH_TIMEOUT(again->has_value(), longEnough);
    QCOMPARE(told(**again), QStringLiteral("done: "));
}

void KvmdPressesTest::aSecondPressIsRefusedWhileOneIsUnderWay()
{
    const std::unique_ptr<KvmdDevice> other = rig.another(); // the same KVM through another device object
    Probe::versionEndpoint(*other, true);
    const auto first = rig.begin(*rig.device, kind("atx_reset"));
    QCOMPARE(rig.act(*rig.device, kind("atx_power")), QString::fromLatin1(pressUnderWay));
    QCOMPARE(rig.act(*other, kind("atx_power")), QString::fromLatin1(pressUnderWay));
    QCOMPARE(rig.act(*other, kind("fingerbot_power")), QString::fromLatin1(pressUnderWay));
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(500), longEnough);
    // The first press is answered but the button still counts as held.
    QCOMPARE(rig.act(*rig.device, kind("atx_reset")), QString::fromLatin1(pressUnderWay));
    QCOMPARE(rig.act(*other, kind("atx_reset")),
             QStringLiteral("busy: Its power board is still holding a button it was told to press. Try again in 1 "
                            "seconds."));
    QCOMPARE(rig.act(*other, kind("fingerbot_power")),
             QStringLiteral("busy: Its power board is still holding a button it was told to press. Try again in 1 "
                            "seconds."));
    rig.time += 500;
    QTRY_VERIFY_WITH_TIMEOUT(first->has_value(), longEnough);
    QCOMPARE(told(**first), QStringLiteral("done: "));
    QCOMPARE(rig.seen().count("POST /api/atx/click?button=reset"), 1);
    const auto next = rig.begin(*other, kind("atx_reset")); // the earlier hold ran out
    QTRY_VERIFY_WITH_TIMEOUT(rig.seen().count("POST /api/atx/click?button=reset") == 2, longEnough);
    // Answered before the next case: the fake's board ends its press before that case tells it
    // how to be, not after.
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(500), longEnough);
    rig.time += 500;
    QTRY_VERIFY_WITH_TIMEOUT(next->has_value(), longEnough);
    QCOMPARE(told(**next), QStringLiteral("done: "));
}

void KvmdPressesTest::aBusyBoardIsNotPressed()
{
    QVERIFY(rig.post(QStringLiteral("/fake/board"), {{"busy", true}}));
    QCOMPARE(rig.act(*rig.device, kind("atx_reset")),
             QStringLiteral("busy: The KVM's power board is pressing a button at this moment (from its own page, or "
                            "another program). Wait for it to finish."));
    QCOMPARE(rig.seen(), QStringList{"GET /api/atx"});
    QCOMPARE(rig.holds->left(rig.key()), 0);
    QVERIFY(!rig.holds->underWay(rig.key()));
}

void KvmdPressesTest::aDeviceGoneWithAPressOutLeavesTheKvmHeldUnclear()
{
    QVERIFY(rig.answer(QStringLiteral("/api/atx/click"), 200, QJsonValue(), 5000));
    const auto never = rig.begin(*rig.device, kind("atx_reset"));
    const qint64 sentFor = 500 + rig.pace.boardClickTimeout;
    QTRY_VERIFY_WITH_TIMEOUT(rig.holds->underWay(rig.key()) && rig.holds->left(rig.key()) == sentFor, longEnough);
    const BoardHolds::Key key = rig.key();
    rig.device.reset();
    QVERIFY(!rig.holds->underWay(key));
    QVERIFY(rig.holds->isUnclear(key));
    QCOMPARE(rig.holds->left(key), sentFor);
    QCOMPARE(rig.act(*rig.another(), kind("atx_reset")),
             QStringLiteral("busy: Its power board may still be pressing a button: its last press got no clear "
                            "answer. Look at the machine; try again in 3 seconds."));
    QVERIFY(!never->has_value());
}

void KvmdPressesTest::anEqualBoardEventIsNoChange()
{
    KvmdDevice device(KvmdDevice::WayIn{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("admin"), false, {}},
                      QString(), KvmdPace());
    QSignalSpy said(&device, &KvmdDevice::boardSaid);
    const QByteArray on = "{\"event_type\": \"atx\", \"event\": {\"enabled\": true, \"leds\": {\"power\": true}}}";
    Probe::hear(device, on);
    Probe::hear(device, on);
    QCOMPARE(said.count(), 1);
    QCOMPARE(Probe::boardChanges(device), quint64(1));
    Probe::hear(device, QByteArray(on).replace("true}", "false}"));
    QCOMPARE(said.count(), 2);
    Probe::hear(device, "{\"event_type\": \"atx_state\", \"event\": {\"enabled\": false}}");
    QCOMPARE(Probe::boardChanges(device), quint64(2));
}

QTEST_MAIN(KvmdPressesTest)
#include "tst_kvmd_presses.moc"
