// The kvmd driver's power-board presses against the fake kvmd of tests/peers/kvmd/ once their click
// was answered: the press is answered once its hold ran out, and after the watch for its effect
// on the power light when one can be seen.
#include "kvmd_press_rig.h"

using namespace kvmd_press;

class KvmdPressWatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One fake for the program, each case on a fresh start of it.
    void initTestCase() { QVERIFY(rig.start()); }
    void init() { QVERIFY(rig.fresh()); }

    void aPressIsAnsweredOnceItsHoldRanOutAndTheMachineWasWatched_data();
    void aPressIsAnsweredOnceItsHoldRanOutAndTheMachineWasWatched();

private:
    Rig rig;
};

void KvmdPressWatchTest::aPressIsAnsweredOnceItsHoldRanOutAndTheMachineWasWatched_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("on");        // the power light before the press
    QTest::addColumn<bool>("effect");    // the press changes the light
    QTest::addColumn<bool>("boardGoes"); // the board is not enabled any more once the press is done
    QTest::addColumn<QString>("outcome");
    QTest::newRow("press from off, light comes on") << "atx_power" << false << true << false << "done: ";
    QTest::newRow("press from off, never shows") << "atx_power" << false << false << false
                                                 << "done: pressed, but the computer is still off";
    QTest::newRow("press from off, board silent") << "atx_power" << false << false << true
                                                  << "done: pressed; its board has not said since";
    QTest::newRow("hold from on, light goes off") << "atx_power_long" << true << true << false << "done: ";
    QTest::newRow("hold from on, never shows") << "atx_power_long" << true << false << false
                                               << "done: held, but the computer is still on";
    QTest::newRow("press from on is not watched") << "atx_power" << true << false << false << "done: ";
}

void KvmdPressWatchTest::aPressIsAnsweredOnceItsHoldRanOutAndTheMachineWasWatched()
{
    QFETCH(QString, word);
    QFETCH(bool, on);
    QFETCH(bool, effect);
    QFETCH(bool, boardGoes);
    QFETCH(QString, outcome);
    Probe::looked(*rig.device, lookedAs(on, false)); // the screen shows nothing: the light is believed
    QVERIFY(rig.post(QStringLiteral("/fake/board"), {{"power", on}, {"effect", effect}}));
    const auto answer = rig.begin(*rig.device, kind(word));
    const qint64 pressMs = word == "atx_power_long" ? rig.pace.boardLongPress : rig.pace.boardShortPress;
    // The click was answered: the button counts as held for the press time, and nothing is
    // answered until that time has passed on the holds' clock.
    QTRY_VERIFY_WITH_TIMEOUT(rig.heldClearFor(pressMs), longEnough);
    QVERIFY(rig.seen().contains("POST /api/atx/click?button=" + QString(word == "atx_power" ? "power" : "power_long")));
    if (boardGoes)
        QVERIFY(rig.post(QStringLiteral("/fake/board"), {{"enabled", false}}));
    QTest::qWait(50);
    QVERIFY(!answer->has_value());
    rig.time += pressMs;
    QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), longEnough);
    QCOMPARE(told(**answer), outcome);
}

QTEST_MAIN(KvmdPressWatchTest)
#include "tst_kvmd_press_watch.moc"
