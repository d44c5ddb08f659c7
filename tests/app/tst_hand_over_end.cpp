#include "app/hand_over_end.h"
#include "app/quit_drain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace zorv::ui;

namespace {

// A child run of this program whose teardown hangs after the hand-over was shortened.
int hangAfterShorten(int fromEnd)
{
    HandOverEnd handOver({60000, fromEnd}, {});
    handOver.start();
    handOver.shorten();
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 3;
}

// Counts the action's runs and tells the first one.
struct Runs {
    std::atomic<int> count{0};
    std::promise<void> first;
    std::shared_future<void> ran = first.get_future().share();
    std::function<void()> action()
    {
        return [this] {
            if (count.fetch_add(1) == 0)
                first.set_value();
        };
    }
    bool ranWithin(int ms) { return ran.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready; }
};

} // namespace

class HandOverEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shortenPullsTheDeadlineIn()
    {
        Runs runs;
        HandOverEnd handOver({600000, 20}, runs.action());
        QElapsedTimer since;
        handOver.start();
        since.start();
        handOver.shorten();
        QVERIFY(runs.ranWithin(20000));
        QVERIFY(since.elapsed() >= 19);
        QCOMPARE(runs.count.load(), 1);
    }

    void shortenNeverPushesTheDeadlineOut()
    {
        Runs runs;
        HandOverEnd handOver({30, 600000}, runs.action());
        handOver.start();
        handOver.shorten();
        QVERIFY(runs.ranWithin(20000));
    }

    void startTwiceArmsOneWaiter()
    {
        Runs runs;
        {
            HandOverEnd handOver({10, 600000}, runs.action());
            handOver.start();
            handOver.start();
        } // the armed deadline outlives the object
        QVERIFY(runs.ranWithin(20000));
        QTest::qWait(100);
        QCOMPARE(runs.count.load(), 1);
    }

    void shortenWithoutStartArmsNothing()
    {
        Runs runs;
        HandOverEnd handOver({0, 0}, runs.action());
        handOver.shorten();
        QVERIFY(!runs.ranWithin(100));
    }

    void aHangingTeardownEndsWithCodeZero()
    {
        QProcess child;
        QElapsedTimer took;
        took.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hang"), QStringLiteral("200")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(took.elapsed() < 30000);
    }

    // The quit's drain lets the wall go, runs the deferred deletions, waits for the goodbyes and
    // only then shortens the hand-over: the time left to the forced end is the teardown's, not
    // spent by the waits before it.
    void theDrainShortensOnlyAfterTheGoodbyes()
    {
        Runs runs;
        HandOverEnd handOver({600000, 0}, runs.action());
        handOver.start();
        QStringList steps;
        auto* deferred = new QObject;
        QObject::connect(deferred, &QObject::destroyed, [&steps] { steps << QStringLiteral("deleted"); });
        bool endedDuringGoodbyes = true;
        drainAtQuit(
            [&] {
                steps << QStringLiteral("let go");
                deferred->deleteLater();
            },
            [&] {
                steps << QStringLiteral("goodbyes");
                // Shortened to nothing, the end would come at once: it has not.
                endedDuringGoodbyes = runs.ranWithin(300);
            },
            handOver);
        QCOMPARE(steps, (QStringList{u"let go"_qs, u"deleted"_qs, u"goodbyes"_qs}));
        QVERIFY(!endedDuringGoodbyes);
        QVERIFY(runs.ranWithin(20000));
    }
};

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--hang") == 0)
        return hangAfterShorten(std::atoi(argv[2]));
    QCoreApplication app(argc, argv);
    HandOverEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hand_over_end.moc"
