#include "core/wall/wall_feed.h"
#include "support/scripted_wall_source.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using core::Snapshot;
using core::WallFeed;
using test::ScriptedWallSource;

// The tests' hand on the feed's timers: they run the timers' steps instead of waiting.
namespace zorv::core {
struct WallFeedProbe {
    static void round(WallFeed& feed) { feed.pictureRound(); }
    static void retryTick(WallFeed& feed) { feed.retryTick(); }
    static QTimer& retryTimer(WallFeed& feed) { return feed.retryTimer; }
    static QTimer& pictureTimer(WallFeed& feed) { return feed.pictureTimer; }
    static QTimer& statusTimer(WallFeed& feed) { return feed.statusTimer; }
};
} // namespace zorv::core
using Probe = core::WallFeedProbe;

namespace {

Snapshot picture(bool still = false, std::optional<int> age = {})
{
    Snapshot snapshot;
    snapshot.picture = QByteArray("\xFF\xD8 picture", 10);
    snapshot.signal = true;
    snapshot.still = still;
    snapshot.age = age;
    return snapshot;
}

QHash<QString, int> shownAt(const QStringList& ids, int width = 480)
{
    QHash<QString, int> shown;
    for (const QString& id : ids)
        shown.insert(id, width);
    return shown;
}

} // namespace

class TestWallFeed : public QObject {
    Q_OBJECT

    ScriptedWallSource source;
    std::unique_ptr<WallFeed> feed;
    qint64 clock = 100000;

    // A followed feed whose first wall and statuses came.
    void follow(const QStringList& ids, double interval = 1.0)
    {
        feed->start();
        source.answerWall(ScriptedWallSource::wallOf(ids, interval));
        source.answerStatus(ScriptedWallSource::statusesOf(ids));
    }

    // Runs the retry timer's chain to its end, answering each status ask; the number of asks,
    // and the delay of each next tick.
    int runRetries(QList<int>* delays = nullptr)
    {
        QTimer& timer = Probe::retryTimer(*feed);
        int asks = 0;
        while (timer.isActive()) {
            timer.stop();
            Probe::retryTick(*feed);
            asks += int(source.statuses.size());
            while (!source.statuses.isEmpty())
                source.answerStatus(ScriptedWallSource::statusesOf({"a"}));
            if (delays && timer.isActive())
                delays->append(timer.interval());
        }
        return asks;
    }

private Q_SLOTS:
    void init()
    {
        source = ScriptedWallSource();
        feed = std::make_unique<WallFeed>(source, 4000);
        feed->useClock([this] { return clock; });
    }
    void cleanup() { feed.reset(); }

    void startAsksWallThenStatusesAndPolls()
    {
        QVERIFY(source.walls.isEmpty()); // made idle
        feed->start();
        QCOMPARE(source.walls.size(), 1);
        QCOMPARE(source.statuses.size(), 1);
        QVERIFY(Probe::statusTimer(*feed).isActive());
        QCOMPARE(Probe::statusTimer(*feed).interval(), 4000);
        QVERIFY(!Probe::pictureTimer(*feed).isActive()); // until a wall came

        QSignalSpy wallChanged(feed.get(), &WallFeed::wallChanged);
        source.answerWall(ScriptedWallSource::wallOf({"a", "b"}, 2.5));
        QCOMPARE(wallChanged.size(), 1);
        QCOMPARE(feed->machines().size(), 2);
        QCOMPARE(feed->live(), 2);
        QCOMPARE(feed->pictureEvery(), 2500);
        QVERIFY(Probe::pictureTimer(*feed).isActive());
        QCOMPARE(Probe::pictureTimer(*feed).interval(), 1000); // never slower than once a second
    }

    void lateAnswersChangeNothing()
    {
        feed->start();
        feed->stop();
        QSignalSpy wallChanged(feed.get(), &WallFeed::wallChanged);
        QSignalSpy statusChanged(feed.get(), &WallFeed::statusChanged);
        QSignalSpy contact(feed.get(), &WallFeed::contactChanged);
        source.answerWall(ScriptedWallSource::wallOf({"a"}));
        source.answerStatus(base::Error("timeout", "late"));
        QVERIFY(wallChanged.isEmpty() && statusChanged.isEmpty() && contact.isEmpty());
        QVERIFY(feed->machines().isEmpty());

        // Answers of the first run that come after a second start are dropped too; the new
        // run's own asks were made although the old ones never came back.
        feed->start();
        QCOMPARE(source.walls.size(), 1);
        feed->start();
        QCOMPARE(source.walls.size(), 2);
        source.answerWall(ScriptedWallSource::wallOf({"old"}));
        QVERIFY(wallChanged.isEmpty());
        source.answerWall(ScriptedWallSource::wallOf({"new"}));
        QCOMPARE(wallChanged.size(), 1);
        QCOMPARE(feed->machines().first().id, QStringLiteral("new"));
    }

    void askBothWhileTheWallIsAskedAsksOnceMore()
    {
        feed->start();
        feed->askBoth();
        QCOMPARE(source.walls.size(), 1); // never two at once
        QCOMPARE(source.statuses.size(), 1);
        source.answerWall(ScriptedWallSource::wallOf({"a"}));
        QCOMPARE(source.walls.size(), 1); // the one more
        source.answerWall(ScriptedWallSource::wallOf({"a"}));
        QCOMPARE(source.walls.size(), 0);
    }

    void statusesMissingAMachineAskTheWall()
    {
        follow({"a", "b"});
        QCOMPARE(source.walls.size(), 0);

        feed->askStatusNow();
        source.answerStatus(ScriptedWallSource::statusesOf({"a"}));
        QCOMPARE(source.walls.size(), 1);

        // One under way already: not a second.
        feed->askStatusNow();
        source.answerStatus(ScriptedWallSource::statusesOf({"a", "c"}));
        QCOMPARE(source.walls.size(), 1);
    }

    void askStatusNowWhileAskingAsksOnceMore()
    {
        follow({"a"});
        feed->askStatusNow();
        feed->askStatusNow();
        QCOMPARE(source.statuses.size(), 1);
        source.answerStatus(ScriptedWallSource::statusesOf({"a"}));
        QCOMPARE(source.statuses.size(), 1);
        source.answerStatus(ScriptedWallSource::statusesOf({"a"}));
        QCOMPARE(source.statuses.size(), 0);

        // A failed ask drops the "once more".
        feed->askStatusNow();
        feed->askStatusNow();
        source.answerStatus(base::Error("timeout", "No answer"));
        QCOMPARE(source.statuses.size(), 0);
    }

    void contactFollowsTheAnswers()
    {
        feed->start();
        QSignalSpy contact(feed.get(), &WallFeed::contactChanged);
        QSignalSpy observed(feed.get(), &WallFeed::statusObserved);
        source.answerWall(base::Error("timeout", "No answer"));
        QVERIFY(!feed->inContact());
        QCOMPARE(contact.size(), 1);
        QVERIFY(observed.isEmpty()); // only status answers are observed

        source.answerStatus(base::Error("timeout", "No answer"));
        QCOMPARE(contact.size(), 1); // already out of contact
        QCOMPARE(observed.size(), 1);
        QCOMPARE(observed.at(0).at(0).toBool(), false);
        QVERIFY(feed->following()); // an ordinary failure: polling goes on

        feed->askStatusNow();
        source.answerStatus(ScriptedWallSource::statusesOf({}));
        QVERIFY(feed->inContact());
        QCOMPARE(contact.size(), 2);
        QCOMPARE(observed.at(1).at(0).toBool(), true);
    }

    void sessionEndingFailures_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("what"); // the ask that fails: wall, status or picture
        QTest::addColumn<int>("signal");   // 0 none, 1 signedOut, 2 certificateRefused, 3 otherVersion

        QTest::newRow("signed out, wall") << "devozid:signed_out" << "wall" << 1;
        QTest::newRow("signed out, status") << "devozid:signed_out" << "status" << 1;
        QTest::newRow("certificate changed") << "devozid:certificate_changed" << "status" << 2;
        QTest::newRow("certificate unknown") << "devozid:certificate_unknown" << "picture" << 2;
        QTest::newRow("other version") << "devozid:other_version" << "wall" << 3;
        QTest::newRow("signer unknown is ordinary") << "devozid:certificate_signer_unknown" << "status" << 0;
        QTest::newRow("timeout is ordinary") << "timeout" << "picture" << 0;
    }
    void sessionEndingFailures()
    {
        QFETCH(QString, code);
        QFETCH(QString, what);
        QFETCH(int, signal);

        feed->start();
        source.answerWall(ScriptedWallSource::wallOf({"a"}));
        feed->setShown(shownAt({"a"}));
        QSignalSpy out(feed.get(), &WallFeed::signedOut);
        QSignalSpy refused(feed.get(), &WallFeed::certificateRefused);
        QSignalSpy version(feed.get(), &WallFeed::otherVersion);
        QSignalSpy contact(feed.get(), &WallFeed::contactChanged);
        QSignalSpy observed(feed.get(), &WallFeed::statusObserved);
        const base::Error failure(code, QStringLiteral("Some sentence."));
        if (what == u"wall") {
            feed->askBoth();
            source.answerWall(failure);
        } else if (what == u"status") {
            source.answerStatus(failure);
        } else {
            source.answerPicture(failure);
        }

        QCOMPARE(out.size(), signal == 1 ? 1 : 0);
        QCOMPARE(refused.size(), signal == 2 ? 1 : 0);
        QCOMPARE(version.size(), signal == 3 ? 1 : 0);
        if (signal == 3)
            QCOMPARE(version.at(0).at(0).toString(), QStringLiteral("Some sentence."));
        QCOMPARE(feed->following(), signal == 0);
        if (signal != 0) {
            // Stopped as stop() does, and nothing more is said of the failure.
            QVERIFY(contact.isEmpty() && observed.isEmpty());
            QVERIFY(!Probe::statusTimer(*feed).isActive());
            QVERIFY(!Probe::pictureTimer(*feed).isActive());
        }
    }

    void atMostFourPicturesAtOnce()
    {
        const QStringList six = {"a", "b", "c", "d", "e", "f"};
        follow(six, 2.0);
        feed->setShown(shownAt(six, 640));
        QCOMPARE(source.picturesAsked(), QStringList({"a", "b", "c", "d"}));
        QCOMPARE(source.pictures.first().width, 640);
        QCOMPARE(source.pictures.first().seconds, 1.0); // half the interval

        QSignalSpy came(feed.get(), &WallFeed::pictureCame);
        source.answerPicture(picture());
        QCOMPARE(source.picturesAsked(), QStringList({"b", "c", "d", "e"}));
        source.answerPicture(base::Error("timeout", "No picture"));
        QCOMPARE(source.picturesAsked(), QStringList({"c", "d", "e", "f"}));
        QCOMPARE(came.size(), 1);
        QCOMPARE(came.at(0).at(0).toString(), QStringLiteral("a"));
        QCOMPARE(came.at(0).at(2).toBool(), true);
    }

    void machinesWithoutPicturesAreNotAsked()
    {
        core::Wall wall = ScriptedWallSource::wallOf({"flag off", "screen", "health", "stills"});
        wall.machines[0].picture = false;
        wall.machines[1].picture = false;
        for (int i : {2, 3}) {
            wall.machines[i].kind = QStringLiteral("amt");
            wall.machines[i].view = i == 2 ? QStringLiteral("health") : QStringLiteral("stills");
        }
        auto statuses = ScriptedWallSource::statusesOf({"flag off", "screen", "health", "stills"});
        statuses["screen"].screen = true;
        feed->start();
        source.answerWall(wall);
        source.answerStatus(statuses);
        feed->setShown(shownAt({"flag off", "screen", "health", "stills"}));
        QCOMPARE(source.picturesAsked(), QStringList({"screen", "stills"}));
    }

    void nextPictureIsDueFromItsAsk_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<QString>("code"); // empty: the picture came
        QTest::addColumn<int>("dueAfter"); // ms after the ask

        QTest::newRow("came, 2 s") << 2.0 << "" << 2000;
        QTest::newRow("timeout, 1 s") << 1.0 << "timeout" << 3000;
        QTest::newRow("timeout, 5 s") << 5.0 << "timeout" << 5000;
        QTest::newRow("no stream, 5 s") << 5.0 << "no_stream" << 1000;
        QTest::newRow("no stream, 0.5 s") << 0.5 << "no_stream" << 500;
    }
    void nextPictureIsDueFromItsAsk()
    {
        QFETCH(double, interval);
        QFETCH(QString, code);
        QFETCH(int, dueAfter);

        follow({"a"}, interval);
        const qint64 asked = clock;
        feed->setShown(shownAt({"a"}));
        QCOMPARE(source.pictures.size(), 1);
        clock += 200; // the answer's time does not count
        QSignalSpy failed(feed.get(), &WallFeed::pictureFailed);
        if (code.isEmpty())
            source.answerPicture(picture());
        else
            source.answerPicture(base::Error(code, QStringLiteral("Nothing to see")));
        QCOMPARE(failed.size(), code.isEmpty() ? 0 : 1);
        if (!code.isEmpty())
            QCOMPARE(failed.at(0).at(1).toString(), code);

        // A round queues what falls due within half a period of the picture timer.
        const int half = Probe::pictureTimer(*feed).interval() / 2;
        clock = asked + dueAfter - half - 1;
        Probe::round(*feed);
        QVERIFY(source.pictures.isEmpty());
        clock += 1;
        Probe::round(*feed);
        QCOMPARE(source.picturesAsked(), QStringList({"a"}));
    }

    void paceZeroAsksOnePicturePerMachine()
    {
        follow({"a", "b"});
        feed->setPace(0);
        feed->setClose({QStringLiteral("b")});
        feed->setShown(shownAt({"a", "b"}));
        QCOMPARE(Probe::pictureTimer(*feed).interval(), 250);
        QCOMPARE(source.picturesAsked(), QStringList({"a", "b"}));
        QCOMPARE(source.pictures.at(1).seconds, 0.125);
        source.answerPicture(picture());
        source.answerPicture(picture());

        // Rounds long after: only the machine shown large keeps coming.
        for (int round = 0; round < 3; ++round) {
            clock += 10000;
            Probe::round(*feed);
            QCOMPARE(source.picturesAsked(), QStringList({"b"}));
            source.answerPicture(picture());
        }

        feed->askPicturesAnew();
        QCOMPARE(source.picturesAsked(), QStringList({"a", "b"}));
    }

    void paceSetsTheIntervals_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<int>("pace"); // -1: none
        QTest::addColumn<bool>("close");
        QTest::addColumn<int>("timer");
        QTest::addColumn<double>("seconds"); // asked of the machine

        QTest::newRow("wall's interval") << 0.5 << -1 << false << 500 << 0.25;
        QTest::newRow("wall slower than a second") << 5.0 << -1 << false << 1000 << 2.5;
        QTest::newRow("chosen pace") << 5.0 << 200 << false << 200 << 0.1;
        QTest::newRow("pace 0 keeps the wall's") << 0.5 << 0 << false << 500 << 0.25;
        QTest::newRow("shown large") << 5.0 << -1 << true << 250 << 0.125;
        QTest::newRow("shown large, faster pace") << 5.0 << 100 << true << 100 << 0.05;
    }
    void paceSetsTheIntervals()
    {
        QFETCH(double, interval);
        QFETCH(int, pace);
        QFETCH(bool, close);
        QFETCH(int, timer);
        QFETCH(double, seconds);

        follow({"a"}, interval);
        if (pace >= 0)
            feed->setPace(pace);
        if (close)
            feed->setClose({QStringLiteral("a")});
        feed->setShown(shownAt({"a"}));
        QCOMPARE(Probe::pictureTimer(*feed).interval(), timer);
        QCOMPARE(source.pictures.size(), 1);
        QCOMPARE(source.pictures.first().seconds, seconds);
    }

    void aMachineNoLongerShownIsNotAsked()
    {
        const QStringList six = {"a", "b", "c", "d", "e", "f"};
        follow(six);
        feed->setShown(shownAt(six));
        feed->setShown(shownAt({"a", "b", "c", "d", "f"}));
        source.answerPicture(picture());
        QCOMPARE(source.picturesAsked(), QStringList({"b", "c", "d", "f"})); // e dropped at its turn

        // An ask under way still reports.
        QSignalSpy came(feed.get(), &WallFeed::pictureCame);
        feed->setShown({});
        source.answerPicture(picture());
        QCOMPARE(came.size(), 1);
    }

    void retrySoonAsksFourTimes()
    {
        follow({"a"});
        QTimer& timer = Probe::retryTimer(*feed);
        feed->retrySoon();
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), 900);
        feed->retrySoon(); // within the first delay: the same chain
        QCOMPARE(timer.interval(), 900);

        QList<int> delays;
        QCOMPARE(runRetries(&delays), 4);
        QCOMPARE(delays, QList<int>({2200, 3300, 3600}));

        // Called again after the first tick, it tops the count up without a second chain.
        feed->retrySoon();
        timer.stop();
        Probe::retryTick(*feed);
        source.answerStatus(ScriptedWallSource::statusesOf({"a"}));
        feed->retrySoon();
        QCOMPARE(timer.interval(), 2200);
        QCOMPARE(runRetries(), 4);

        feed->stop();
        feed->retrySoon();
        QVERIFY(!timer.isActive());
    }

    void takeOrder_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<bool>("changed");

        QTest::newRow("same") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << false;
        QTest::newRow("reversed") << QStringList{"c", "b", "a"} << QStringList{"c", "b", "a"} << true;
        QTest::newRow("unknown ids, rest at the end")
            << QStringList{"x", "c", "y"} << QStringList{"c", "a", "b"} << true;
        QTest::newRow("twice takes the last place") << QStringList{"a", "b", "a"} << QStringList{"b", "a", "c"} << true;
        QTest::newRow("empty") << QStringList{} << QStringList{"a", "b", "c"} << false;
    }
    void takeOrder()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, order);
        QFETCH(bool, changed);

        follow({"a", "b", "c"});
        QSignalSpy wallChanged(feed.get(), &WallFeed::wallChanged);
        feed->takeOrder(ids);
        QStringList now;
        for (const core::Machine& machine : feed->machines())
            now.append(machine.id);
        QCOMPARE(now, order);
        QCOMPARE(wallChanged.size(), changed ? 1 : 0);
    }

    void ageOfAStill()
    {
        follow({"a", "b", "c"});
        feed->setShown(shownAt({"a", "b", "c"}));
        source.answerPicture(picture(true, 5));
        source.answerPicture(picture(true));
        source.answerPicture(picture());
        QCOMPARE(feed->pictureAge("a"), std::optional<int>(5));
        clock += 2999;
        QCOMPARE(feed->pictureAge("a"), std::optional<int>(7));
        QVERIFY(feed->hasStill("b"));
        QCOMPARE(feed->pictureAge("b"), std::nullopt); // a still without an age
        QVERIFY(!feed->hasStill("c"));
        QCOMPARE(feed->pictureAge("c"), std::nullopt);

        // A fresh picture ends the still.
        clock += 10000;
        Probe::round(*feed);
        QCOMPARE(source.picturesAsked().first(), QStringLiteral("a"));
        source.answerPicture(picture());
        QVERIFY(!feed->hasStill("a"));
    }
};

QTEST_GUILESS_MAIN(TestWallFeed)
#include "tst_wall_feed.moc"
