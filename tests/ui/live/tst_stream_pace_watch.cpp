// A console that joins a running WebRTC video is handed the pictures since the stream's last key
// picture at once, stamped with their arrival seconds before. Its pace watch does not take them
// for a stream that stopped: the stream reads live while the console catches up and after, and
// it still reads not live, with the true age of the picture shown, once nothing comes for long
// enough after the console joined.
#include "ui/live/stream_pace_watch.h"

#include <QTest>

using zorv::ui::StreamPaceWatch;

namespace {

constexpr std::int64_t joinedUs = 1'000'000'000;
constexpr std::int64_t intervalUs = 33'333;  // 30 pictures a second
constexpr std::uint64_t keptRun = 120;       // four seconds since the key picture

} // namespace

class TestStreamPaceWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aConsoleThatJoinsCatchesUpLive_data()
    {
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("the stream goes on") << true;
        QTest::newRow("the stream stops after the console joined") << false;
    }

    void aConsoleThatJoinsCatchesUpLive()
    {
        QFETCH(bool, goesOn);
        StreamPaceWatch watch;
        StreamPaceWatch::Engine engine;
        engine.stream = 1;
        const auto keptArrivalUs = [](std::uint64_t n) {
            return joinedUs - std::int64_t(keptRun - n + 1) * intervalUs;  // n from 1, the key picture
        };
        // The key picture first: the picture shown is refreshed as soon as it is handed.
        watch.handed(1, ++engine.handed, keptArrivalUs(1), joinedUs);
        QCOMPARE(watch.notLiveMs(joinedUs, engine), -1);
        // The rest of the kept run at once, decoded far quicker than it came, the newest drawn
        // each frame.
        std::int64_t nowUs = joinedUs;
        for (std::uint64_t n = 2; n <= keptRun; ++n)
            watch.handed(1, ++engine.handed, keptArrivalUs(n), nowUs);
        while (engine.done < engine.handed) {
            nowUs += 10'000;
            engine.done = std::min<std::uint64_t>(engine.handed, engine.done + 12);
            ++engine.shown;
            QCOMPARE(watch.notLiveMs(nowUs, engine), -1);
        }
        if (goesOn) {
            // Well past the time that counts as a stop, at the stream's pace.
            const std::int64_t untilUs = joinedUs + watch.stopAfterMs() * 3000;
            while (nowUs < untilUs) {
                nowUs += intervalUs;
                watch.arrived(nowUs);
                watch.handed(1, ++engine.handed, nowUs, nowUs);
                engine.done = engine.handed;
                ++engine.shown;
                QCOMPARE(watch.notLiveMs(nowUs, engine), -1);
            }
            return;
        }
        // Nothing after the kept run: stopped once nothing came for the time that counts as a
        // stop since the console joined, the picture shown as old as the newest kept one.
        const std::int64_t stopUs = joinedUs + watch.stopAfterMs() * 1000;
        QCOMPARE(watch.notLiveMs(stopUs - 1000, engine), -1);
        const std::int64_t laterUs = stopUs + 500'000;
        QCOMPARE(watch.notLiveMs(laterUs, engine), (laterUs - keptArrivalUs(keptRun)) / 1000);
    }

    // A stream that stopped for 5 s sends the pictures it owed at once, a millisecond apart,
    // then goes on at its pace. Where some of the owed ones are lost on the way (the live waits
    // for a key picture, and hands the next key picture well after the last one it handed), the
    // one shown is as old as it was due, an interval after the one before it, counting up while
    // it stands: never live, nor said to be fresh, until a picture that came at the stream's
    // pace is on the screen.
    void owedPicturesAreAsOldAsTheyWereDue_data()
    {
        QTest::addColumn<std::uint64_t>("lost");
        QTest::newRow("every owed picture handed") << std::uint64_t(0);
        QTest::newRow("owed pictures lost before a key picture") << std::uint64_t(30);
    }

    void owedPicturesAreAsOldAsTheyWereDue()
    {
        QFETCH(std::uint64_t, lost);
        StreamPaceWatch watch;
        StreamPaceWatch::Engine engine;
        engine.stream = 1;
        std::int64_t nowUs = joinedUs;
        const auto show = [&] {
            engine.done = engine.handed;
            ++engine.shown;
        };
        for (int i = 0; i < 30; ++i) {
            nowUs += intervalUs;
            watch.handed(1, ++engine.handed, nowUs, nowUs);
            show();
            QCOMPARE(watch.notLiveMs(nowUs, engine), -1);
        }
        const std::int64_t lastUs = nowUs;
        nowUs += 5'000'000;
        QCOMPARE(watch.notLiveMs(nowUs, engine), 5000);

        // The owed pictures at once: forty handed, `lost` lost, then a key picture handed. The
        // first of them, long after the last before the stop, shows first: no live one.
        const std::int64_t resumedUs = nowUs;
        std::uint64_t came = 0;
        const auto dueAgeMs = [&](std::uint64_t owed) { return (nowUs - lastUs - std::int64_t(owed) * intervalUs) / 1000; };
        watch.handed(1, ++engine.handed, resumedUs + std::int64_t(++came) * 1000, nowUs, 0);
        show();
        QCOMPARE(watch.notLiveMs(nowUs, engine), dueAgeMs(1));
        for (int i = 1; i < 40; ++i)
            watch.handed(1, ++engine.handed, resumedUs + std::int64_t(++came) * 1000, nowUs, 0);
        came += lost;
        watch.handed(1, ++engine.handed, resumedUs + std::int64_t(++came) * 1000, nowUs, lost);
        nowUs = resumedUs + 100'000;
        show();
        QCOMPARE(watch.notLiveMs(nowUs, engine), dueAgeMs(came));
        // It stands, and is said to be older as it stands.
        nowUs += 3'000'000;
        QCOMPARE(watch.notLiveMs(nowUs, engine), dueAgeMs(came));
        QVERIFY(watch.notLiveMs(nowUs, engine) >= 3000);

        // At its pace again: live once such a picture is on the screen.
        nowUs += intervalUs;
        watch.handed(1, ++engine.handed, nowUs, nowUs, lost);
        show();
        QCOMPARE(watch.notLiveMs(nowUs, engine), -1);
    }
};

QTEST_GUILESS_MAIN(TestStreamPaceWatch)
#include "tst_stream_pace_watch.moc"
