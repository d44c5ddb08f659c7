#include "core/alerts/screen_watch.h"
#include "core/alerts/screen_watch_summary.h"
#include "core/rules/kvmd_picture_size.h"
#include "support/screen_watch_rig.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

using zorv::core::ScreenWatch;
using namespace zorv::test;

namespace {

using Sequence = QList<std::pair<qint64, QString>>; // steady ms, state word

QList<WatchStep> signalSteps(const Sequence& sequence, int minutes)
{
    QList<WatchStep> steps;
    for (const auto& [at, state] : sequence)
        steps.append({at, {watched("m1", state, minutes, 0)}, {}});
    return steps;
}

// Steps a minute apart that show the same picture, one more each round.
QList<WatchStep> sameScreen(qint64 from, qint64 to, unsigned char shade, int minutes = 5)
{
    QList<WatchStep> steps;
    for (qint64 at = from; at <= to; at += 60000)
        steps.append({at, {watched("m1", "online", 0, minutes)}, {{"m1", fakeJpeg(640, 360, shade), true}}});
    return steps;
}

} // namespace

class ScreenWatchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theNoSignalWatch_data()
    {
        QTest::addColumn<qint64>("minute");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<Sequence>("sequence");
        QTest::addColumn<QStringList>("told");

        QTest::newRow("raised once its minutes have passed, once")
            << qint64(60000) << 5
            << Sequence{{0, "no_signal"}, {299999, "no_signal"}, {300000, "no_signal"}, {400000, "no_signal"}}
            << QStringList{"no_signal alert 300000"};
        QTest::newRow("a shorter minute")
            << qint64(1000) << 2 << Sequence{{0, "no_signal"}, {1999, "no_signal"}, {2000, "no_signal"}}
            << QStringList{"no_signal alert 2000"};
        QTest::newRow("offline keeps the alert, online ends it")
            << qint64(60000) << 5
            << Sequence{{0, "no_signal"}, {300000, "no_signal"}, {310000, "offline"}, {320000, "online"}}
            << QStringList{"no_signal alert 300000", "no_signal back 0"};
        QTest::newRow("a short loss ends silently")
            << qint64(60000) << 5 << Sequence{{0, "no_signal"}, {100000, "online"}} << QStringList{};
        QTest::newRow("offline in between starts the clock over")
            << qint64(60000) << 5
            << Sequence{{0, "no_signal"}, {200000, "offline"}, {250000, "no_signal"}, {500000, "no_signal"},
                        {550000, "no_signal"}}
            << QStringList{"no_signal alert 300000"};
        QTest::newRow("auth, error and connecting say nothing of the signal")
            << qint64(60000) << 1
            << Sequence{{0, "no_signal"}, {60000, "no_signal"}, {70000, "auth"}, {80000, "error"},
                        {90000, "connecting"}, {100000, ""}}
            << QStringList{"no_signal alert 60000"};
        QTest::newRow("an unknown word stops the clock; the alert waits for online")
            << qint64(60000) << 5
            << Sequence{{0, "no_signal"}, {300000, "no_signal"}, {310000, "sleeping"}, {320000, "no_signal"},
                        {330000, "online"}}
            << QStringList{"no_signal alert 300000", "no_signal back 10000"};
        QTest::newRow("online without an alert tells nothing")
            << qint64(60000) << 5 << Sequence{{0, "online"}, {400000, "online"}} << QStringList{};
    }

    void theNoSignalWatch()
    {
        QFETCH(qint64, minute);
        QFETCH(int, minutes);
        QFETCH(Sequence, sequence);
        QFETCH(QStringList, told);
        WatchRig rig;
        rig.paces.minute = minute;
        rig.make();
        QVERIFY(rig.play(signalSteps(sequence, minutes)));
        QCOMPARE(said(rig.events), told);
    }

    void aWatchTurnedOffOrAMachineNoLongerWatchedDropsItsAlertSilently_data()
    {
        QTest::addColumn<int>("noSignalThen");
        QTest::addColumn<int>("unchangedThen");
        QTest::newRow("no-signal watch off") << 0 << 3;
        QTest::newRow("not watched at all") << 0 << 0;
    }

    void aWatchTurnedOffOrAMachineNoLongerWatchedDropsItsAlertSilently()
    {
        QFETCH(int, noSignalThen);
        QFETCH(int, unchangedThen);
        WatchRig rig;
        rig.make();
        QVERIFY(rig.play({{0, {watched("m1", "no_signal", 1, 0)}, {}},
                          {60000, {watched("m1", "no_signal", 1, 0)}, {}},
                          {70000, {watched("m1", "no_signal", noSignalThen, unchangedThen)}, {}},
                          {80000, {watched("m1", "online", 1, 0)}, {}}}));
        QCOMPARE(said(rig.events), QStringList{"no_signal alert 60000"});
        QCOMPARE(rig.watch->stateOf("m1").size(), 1);
    }

    void snapshotsOfMachinesNotWatchedAreIgnored()
    {
        WatchRig rig;
        rig.make();
        rig.watch->see("m2", fakeJpeg(640, 360, 1), true);
        QVERIFY(rig.play({{0, {watched("m1", "online", 0, 5)}, {{"m2", fakeJpeg(640, 360, 1), true}}},
                          {60000, {watched("m1", "online", 0, 5)}, {}}}));
        QCOMPARE(rig.summaries.load(), 0);
    }

    void anUnchangedScreenIsToldOnceAndItsChangeTellsTheBackEvent()
    {
        WatchRig rig;
        rig.make();
        // The first picture is compared in the round at 60000: the clock starts there.
        // Each picture is compared a round after it came; the first, at 60000, starts the clock.
        QList<WatchStep> steps = sameScreen(0, 420000, 7);
        steps.append({450000, {watched("m1", "online", 0, 5)}, {}}); // a round without a picture
        steps.append({480000, {watched("m1", "online", 0, 5)}, {{"m1", fakeJpeg(640, 360, 90), true}}});
        steps.append({540000, {watched("m1", "online", 0, 5)}, {}});
        steps.append({600000, {watched("m1", "online", 0, 5)}, {}});
        QVERIFY(rig.play(steps));
        QCOMPARE(said(rig.events), (QStringList{"unchanged alert 300000", "unchanged back 480000"}));
        QCOMPARE(rig.events.first().minutes, 5);
        QVERIFY(rig.events.first().stamp.isEmpty());
        QVERIFY(!rig.events.first().pictureAt.isValid());
    }

    void theUnchangedClockStartsOver_data()
    {
        QTest::addColumn<QList<WatchStep>>("steps");
        QList<WatchStep> noSignal = sameScreen(0, 240000, 7);
        noSignal.append({250000, {watched("m1", "online", 0, 5)}, {}});
        // Taken in while no summary is under way, so its round is known.
        noSignal.append({260000, {watched("m1", "online", 0, 5)}, {{"m1", fakeJpeg(640, 360, 7), false}}});
        noSignal.append(sameScreen(300000, 600000, 7));
        QTest::newRow("after a snapshot without signal") << noSignal;

        QList<WatchStep> stale = sameScreen(0, 120000, 7);
        stale.append({800000, {watched("m1", "online", 0, 5)}, {}}); // 680000 ms since the last comparison
        stale.append(sameScreen(810000, 1050000, 7));
        QTest::newRow("after no comparison for more than the stale minutes") << stale;

        QList<WatchStep> refused = sameScreen(0, 120000, 7);
        refused.append(sameScreen(180000, 420000, 0xEE));
        refused.append({430000, {watched("m1", "online", 0, 5)}, {}});
        QTest::newRow("not while pictures cannot be summarized") << refused;
    }

    void theUnchangedClockStartsOver()
    {
        QFETCH(QList<WatchStep>, steps);
        WatchRig rig;
        rig.make();
        QVERIFY(rig.play(steps));
        QCOMPARE(said(rig.events), QStringList{});
    }

    void theSmallestNewestPictureWaitsForTheSummary()
    {
        WatchRig rig;
        QList<unsigned char> summarized;
        rig.paces.summarize = [&](const QByteArray& picture) {
            summarized.append(uchar(picture.back())); // one job at a time: no race
            return fakeSummary(picture);
        };
        rig.make();
        QVERIFY(rig.play({{0,
                           {watched("m1", "online", 0, 5)},
                           {{"m1", fakeJpeg(640, 360, 1), true},
                            {"m1", fakeJpeg(1280, 720, 2), true},
                            {"m1", fakeJpeg(640, 360, 3), true},
                            {"m1", fakeJpeg(320, 180, 4), true},
                            {"m1", fakeJpeg(1920, 1080, 5), true}}},
                          {60000, {watched("m1", "online", 0, 5)}, {}},
                          {120000, {watched("m1", "online", 0, 5)}, {}}}));
        QCOMPARE(summarized, QList<unsigned char>{4});
    }

    void picturesThatAreNotJpegOrHaveNoSizeAreIgnored()
    {
        WatchRig rig;
        rig.make();
        QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x02\x80\0\0\x01\x68", 24);
        QVERIFY(rig.play({{0,
                           {watched("m1", "online", 0, 5)},
                           {{"m1", png, true}, {"m1", fakeJpeg(0, 360, 1), true}, {"m1", "\xFF\xD8garbage!!", true}}},
                          {60000, {watched("m1", "online", 0, 5)}, {}}}));
        QCOMPARE(rig.summaries.load(), 0);
    }

    void summariesRunOneJobAtATimeAndRoundsWaitForIt()
    {
        QSemaphore entered;
        QSemaphore release;
        std::atomic_bool hold = false;
        WatchRig rig; // ends before the semaphores, once the job let go of them
        const auto neverHeldForever = qScopeGuard([&] {
            hold = false;
            release.release(100);
        });
        rig.paces.beforeSummaries = [&] {
            if (!hold)
                return;
            entered.release();
            release.acquire();
        };
        rig.make();
        QVERIFY(rig.play(sameScreen(0, 120000, 7)));
        hold = true;
        rig.watch->see("m1", fakeJpeg(640, 360, 9), true);
        QVERIFY(QTest::qWaitFor([&] { return entered.tryAcquire(); }, 5000));
        const int roundsBefore = rig.rounds;
        // The round timer ticks on while the job is held; no round runs meanwhile.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QVERIFY(QTest::qWaitFor([&] { return ticks >= 5; }, 5000));
        QCOMPARE(rig.rounds, roundsBefore);
        hold = false;
        release.release();
        QVERIFY(QTest::qWaitFor([&] { return rig.rounds > roundsBefore; }, 5000));
    }

    void aSummaryJobOverItsBudgetLeavesThePicturesWaiting()
    {
        WatchRig rig;
        rig.paces.summaryBudget = -1; // already spent before the first picture
        rig.make();
        QVERIFY(rig.play(sameScreen(0, 600000, 7)));
        QCOMPARE(rig.summaries.load(), 0);
        QVERIFY(rig.events.isEmpty());
    }

    void twoAlertsOfOneMachineInOneRoundComeNoSignalFirst()
    {
        WatchRig rig;
        rig.make();
        QList<WatchStep> steps;
        for (qint64 at = 0; at <= 120000; at += 60000)
            steps.append({at, {watched("m1", "no_signal", 2, 1)}, {{"m1", fakeJpeg(640, 360, 7), true}}});
        steps.append({130000, {watched("m1", "no_signal", 2, 1)}, {}});
        QVERIFY(rig.play(steps));
        QCOMPARE(said(rig.events), (QStringList{"no_signal alert 120000", "unchanged alert 60000"}));
    }

    void aMachineKeepsItsNewestTwentyEvents()
    {
        WatchRig rig;
        rig.make();
        QList<WatchStep> steps;
        for (int i = 0; i < 11; ++i) {
            steps.append({i * 200000LL, {watched("m1", "no_signal", 1, 0)}, {}});
            steps.append({i * 200000LL + 60000, {watched("m1", "no_signal", 1, 0)}, {}});
            steps.append({i * 200000LL + 100000, {watched("m1", "online", 1, 0)}, {}});
        }
        QVERIFY(rig.play(steps));
        QCOMPARE(rig.events.size(), 22);
        const QList<ScreenWatch::Event> kept = rig.watch->stateOf("m1");
        QCOMPARE(kept.size(), 20);
        QCOMPARE(kept.first().at, rig.events.last().at);
        QCOMPARE(kept.last().at, rig.events.at(2).at);
        QVERIFY(rig.watch->stateOf("other").isEmpty());
    }

    void summariesDifferOnlyInTwoCellsByMoreThanTen_data()
    {
        QTest::addColumn<QList<int>>("cells");
        QTest::addColumn<int>("by");
        QTest::addColumn<bool>("differ");
        QTest::newRow("same") << QList<int>{} << 0 << false;
        QTest::newRow("one cell, far") << QList<int>{5} << 200 << false;
        QTest::newRow("many cells by 10") << QList<int>{0, 1, 2, 3, 2303} << 10 << false;
        QTest::newRow("two cells by 11") << QList<int>{0, 2303} << 11 << true;
        QTest::newRow("two cells by -11") << QList<int>{7, 8} << -11 << true;
    }

    void summariesDifferOnlyInTwoCellsByMoreThanTen()
    {
        QFETCH(QList<int>, cells);
        QFETCH(int, by);
        QFETCH(bool, differ);
        const QByteArray reference(2304, char(100));
        QByteArray other = reference;
        for (int cell : cells)
            other[cell] = char(100 + by);
        QCOMPARE(zorv::core::summariesDiffer(other, reference), differ);
        QVERIFY(zorv::core::summariesDiffer(reference, reference.left(2303)));
    }

    void thePictureSummaryAveragesSampledLinesPerCell()
    {
        // 128 x 72: every cell is 2 pixels wide and 2 lines high; its right pixel is bright.
        const int width = 128, height = 72;
        QByteArray rows(width * 3 * height, '\0');
        for (int y = 0; y < height; ++y)
            for (int x = 1; x < width; x += 2)
                for (int c = 0; c < 3; ++c)
                    rows[(y * width + x) * 3 + c] = char(200);
        const QByteArray summary = zorv::core::pictureSummary(reinterpret_cast<const uchar*>(rows.constData()),
                                                              width, height, width * 3);
        QCOMPARE(summary, QByteArray(2304, char(100)));
        QCOMPARE(zorv::core::pictureSummary(nullptr, width, height, width * 3), QByteArray(2304, '\0'));
        QCOMPARE(zorv::core::pictureSummary(reinterpret_cast<const uchar*>(rows.constData()), width, height,
                                            width * 3 - 1),
                 QByteArray(2304, '\0'));
        // Smaller than the grid: empty cells read 0, never past the rows.
        const QByteArray tiny(3 * 2, char(90));
        const QByteArray small = zorv::core::pictureSummary(reinterpret_cast<const uchar*>(tiny.constData()), 2, 1, 6);
        QCOMPARE(small.size(), 2304);
        QCOMPARE(uchar(small[63]), uchar(90));
        QCOMPARE(uchar(small[0]), uchar(0));
    }

    void aRoundComesAtLeastEveryFiftyMilliseconds()
    {
        ScreenWatch::Paces paces;
        paces.roundEvery = 10;
        ScreenWatch watch(paces);
        QTimer* timer = watch.findChild<QTimer*>();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 50);
        QVERIFY(!timer->isActive());
    }
};

QTEST_GUILESS_MAIN(ScreenWatchTest)
#include "tst_screen_watch.moc"
