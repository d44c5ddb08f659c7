// The merged wall over two scripted sources: keys made unique across sources, statuses kept
// apart, row updates without model resets, card streams per window, the widths pictures are
// asked at, what "only shows" turns off, and saving an arranged order guarded by the source.
#include "support/scripted_source.h"
#include "support/wall_window_rig.h"

#include "core/server/server_client.h"
#include "engine/scene.h"
#include "engine/stream.h"
#include "ui/actions/actions_view.h"
#include "ui/sessions/merged_wall.h"
#include "ui/wall/wall_view.h"

#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::ScriptedSource;
using zorv::test::TestWindow;

namespace {

core::Status statusWith(const QString& state)
{
    core::Status status;
    status.state = state;
    return status;
}

QStringList rowKeys(WallView& view)
{
    QStringList keys;
    for (const WallModel::Row& row : view.machines()->rows())
        keys.append(row.key);
    return keys;
}

} // namespace

class TestMergedWall : public QObject {
    Q_OBJECT

    std::unique_ptr<WallView> sessionView;
    std::unique_ptr<MergedWall> wall;
    std::unique_ptr<ScriptedSource> pc;
    std::unique_ptr<ScriptedSource> server;
    core::ServerClient client;

private Q_SLOTS:
    void init()
    {
        sessionView = std::make_unique<WallView>(nullptr, 20000);
        wall = std::make_unique<MergedWall>(*sessionView);
        pc = std::make_unique<ScriptedSource>(QStringLiteral("pc"));
        server = std::make_unique<ScriptedSource>(QStringLiteral("server"));
        QVERIFY(wall->addSource(*pc));
        QVERIFY(wall->addSource(*server));
    }
    void cleanup()
    {
        wall.reset();
        pc.reset();
        server.reset();
        sessionView.reset();
    }

    void refusesSourcesThatCannotBeKeyed()
    {
        ScriptedSource empty{QString()};
        ScriptedSource slashed{QStringLiteral("a/b")};
        ScriptedSource twin{QStringLiteral("pc")};
        QVERIFY(!wall->addSource(empty));
        QVERIFY(!wall->addSource(slashed));
        QVERIFY(!wall->addSource(twin));
        QVERIFY(!wall->addSource(*pc));
    }

    void mergesClashingIdsUnderTheirSourceKeys()
    {
        TestWindow window;
        window.join(*wall);
        pc->enter();
        server->enter();
        pc->deliver({QStringLiteral("m1"), QStringLiteral("a/b")});
        server->deliver({QStringLiteral("m1")});

        const QStringList keys{QStringLiteral("pc/m1"), QStringLiteral("pc/a/b"), QStringLiteral("server/m1")};
        QCOMPARE(rowKeys(window.view), keys);
        QCOMPARE(rowKeys(*sessionView), keys);
        QCOMPARE(wall->machines().size(), 3);
        QCOMPARE(wall->reached(QStringLiteral("pc/a/b")), (Reached{&pc->wall(), QStringLiteral("a/b"), QStringLiteral("pc")}));
        QCOMPARE(wall->reached(QStringLiteral("server/m1")).source, &server->wall());
        QVERIFY(wall->reached(QStringLiteral("pc/zz")).isEmpty());
        QCOMPARE(wall->reached(QStringLiteral("pc/zz")).id, QString());

        // A status of one source changes only that source's card, without a reset.
        QSignalSpy resets(window.view.machines(), &QAbstractItemModel::modelReset);
        QSignalSpy rows(window.view.machines(), &QAbstractItemModel::dataChanged);
        QSignalSpy statusSpy(wall.get(), &WallMachines::statusChanged);
        server->deliverStatuses({{QStringLiteral("m1"), statusWith(QStringLiteral("offline"))}});
        QCOMPARE(resets.count(), 0);
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.first().at(0).toModelIndex().row(), 2);
        QCOMPARE(statusSpy.count(), 1);
        QCOMPARE(wall->statuses().value(QStringLiteral("server/m1")).state, QStringLiteral("offline"));
        QCOMPARE(wall->statuses().value(QStringLiteral("pc/m1")).state, QStringLiteral("connecting"));
        QVERIFY(server->ticks > 0);
    }

    void aCardIsMadeAgainOnlyWhenWhatItShowsMoved()
    {
        qint64 now = 1000;
        pc->feed().useClock([&now] { return now; });
        TestWindow window;
        window.join(*wall);
        pc->enter();
        pc->deliver({QStringLiteral("m"), QStringLiteral("n")});
        pc->feed().askPicturesAnew();
        QTRY_VERIFY(!pc->scripted.pictures.isEmpty());
        core::Snapshot still;
        still.picture = QByteArray("picture");
        still.still = true;
        still.age = 5;
        while (!pc->scripted.pictures.isEmpty())
            pc->scripted.answerPicture(still);
        const QString before = window.view.machines()->rows().first().meta;

        // The same statuses again change no card.
        QSignalSpy rows(window.view.machines(), &QAbstractItemModel::dataChanged);
        const auto same = test::ArrangedWallSource::statusesOf({QStringLiteral("m"), QStringLiteral("n")});
        pc->deliverStatuses(same);
        QCOMPARE(rows.count(), 0);

        // Time moves on: the age of each still on its card does too (both cards are in sight
        // and got one), and each such card is told once.
        now += 60000;
        pc->deliverStatuses(same);
        QCOMPARE(rows.count(), 2);
        QVERIFY(window.view.machines()->rows().first().meta != before);
        QVERIFY(window.view.machines()->rows().first().meta.contains(QStringLiteral("1 min")));
    }

    // A card's new status stands, whatever the cards after it do: here the card after it stops
    // wanting pictures in the same answer (a controller whose console went), which makes the
    // whole source again; the first card's words must still reach the window, then and after.
    void aCardsNewStatusStandsWhenACardAfterItStopsWantingPictures()
    {
        TestWindow window;
        window.join(*wall);
        pc->enter();
        // The controller's card shows pictures only while its status says it has a screen.
        core::Wall two = test::ArrangedWallSource::wallOf({QStringLiteral("jet"), QStringLiteral("bmc")});
        two.machines[1].picture = false;
        while (!pc->scripted.walls.isEmpty())
            pc->scripted.answerWall(two);
        core::Status live = statusWith(QStringLiteral("online"));
        live.screen = true;
        pc->deliverStatuses({{QStringLiteral("jet"), live}, {QStringLiteral("bmc"), live}});
        QVERIFY(window.view.machines()->rows().at(0).stream != 0);

        core::Status refused = statusWith(QStringLiteral("auth"));
        refused.screen = true;
        pc->deliverStatuses({{QStringLiteral("jet"), refused}, {QStringLiteral("bmc"), statusWith(QStringLiteral("online"))}});
        QCOMPARE(window.view.machines()->rows().at(0).status, QStringLiteral("auth"));
        QCOMPARE(sessionView->machines()->rows().at(0).status, QStringLiteral("auth"));

        // And the next word for the first card too, the second card still without pictures.
        pc->deliverStatuses({{QStringLiteral("jet"), statusWith(QStringLiteral("offline"))}, {QStringLiteral("bmc"), statusWith(QStringLiteral("online"))}});
        QCOMPARE(window.view.machines()->rows().at(0).status, QStringLiteral("offline"));
        QCOMPARE(wall->statuses().value(QStringLiteral("pc/jet")).state, QStringLiteral("offline"));
    }

    void showsNothingBeforeTheWallAndKeepsItUntilEmptied()
    {
        // Statuses before a sign-in, and a sign-in without its wall, show nothing.
        pc->feed().start();
        pc->deliverStatuses(test::ArrangedWallSource::statusesOf({QStringLiteral("x")}));
        pc->enter();
        QVERIFY(wall->machines().isEmpty());
        pc->deliver({QStringLiteral("x")});
        QCOMPARE(wall->machines().size(), 1);

        sessionView->setSelecting(true);
        QSignalSpy changed(wall.get(), &WallMachines::wallChanged);
        pc->leave();
        QVERIFY(wall->machines().isEmpty());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!sessionView->selecting());
    }

    void dropsTheCardStreamsOfAMachineThatLeft()
    {
        TestWindow first;
        TestWindow second;
        first.join(*wall);
        pc->enter();
        pc->deliver({QStringLiteral("a"), QStringLiteral("b")});
        second.join(*wall);
        QCOMPARE(first.scene.streams.size(), size_t(2));
        QCOMPARE(second.scene.streams.size(), size_t(2));
        const std::uint32_t numberOfB = first.view.machines()->rows().at(1).stream;
        QVERIFY(numberOfB != 0);
        QVERIFY(second.scene.streams.count(numberOfB));

        // One picture reaches the machine's stream in every window.
        pc->feed().setShown({{QStringLiteral("b"), 480}});
        pc->feed().askPicturesAnew();
        QTRY_VERIFY(!pc->scripted.pictures.isEmpty());
        while (!pc->scripted.pictures.isEmpty()) {
            core::Snapshot snapshot;
            snapshot.picture = QByteArray("picture");
            pc->scripted.answerPicture(snapshot);
        }
        QCOMPARE(first.scene.streams.at(numberOfB)->handed, 1);
        QCOMPARE(second.scene.streams.at(numberOfB)->handed, 1);

        pc->scripted.walls.clear();
        pc->feed().askBoth();
        pc->deliver({QStringLiteral("a")});
        QCOMPARE(first.scene.dropped, QList<std::uint32_t>{numberOfB});
        QCOMPARE(second.scene.dropped, QList<std::uint32_t>{numberOfB});

        wall->remove(second.view);
        QCOMPARE(second.scene.streams.size(), size_t(0));
        QCOMPARE(wall->windowCount(), 1);
    }

    void asksStillsAtTheWidestWindowsWidth_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("secondUnseen");
        QTest::addColumn<int>("asked");
        QTest::newRow("600 over 400") << 300 << 200 << false << 600;
        QTest::newRow("at least 480") << 100 << 200 << false << 480;
        QTest::newRow("an unseen window asks nothing") << 100 << 900 << true << 480;
    }
    void asksStillsAtTheWidestWindowsWidth()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, secondUnseen);
        QFETCH(int, asked);
        TestWindow one;
        TestWindow two;
        one.join(*wall);
        two.join(*wall);
        pc->enter();
        pc->deliver({QStringLiteral("m")});
        two.view.setUnseen(secondUnseen);
        one.view.setCardPixels(first);
        two.view.setCardPixels(second);
        one.view.setInSight(0, 10);
        two.view.setInSight(0, 10);
        QCOMPARE(wall->shownOf(QStringLiteral("pc")).value(QStringLiteral("m")), asked);
    }

    // A window whose wall is sorted so that problems come first: a machine that comes back
    // moves down among the live ones and brings the next one into sight, whose pictures are
    // then the ones asked; and a machine that goes away moves up the same way.
    void asksThePicturesOfTheMachinesAStatusBringsIntoSight()
    {
        TestWindow window;
        window.join(*wall);
        window.view.shown()->setOrder(QStringLiteral("state"));
        window.view.setCardPixels(300);
        window.view.setInSight(0, 0);
        pc->enter();
        pc->deliver({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        const auto online = statusWith(QStringLiteral("online"));
        const auto offline = statusWith(QStringLiteral("offline"));
        pc->deliverStatuses({{QStringLiteral("a"), online}, {QStringLiteral("b"), online}, {QStringLiteral("c"), offline}});
        QCOMPARE(window.view.keysInSight(), QStringList{QStringLiteral("pc/c")});
        QCOMPARE(wall->shownOf(QStringLiteral("pc")).keys(), QList<QString>{QStringLiteral("c")});

        pc->deliverStatuses({{QStringLiteral("a"), online}, {QStringLiteral("b"), online}, {QStringLiteral("c"), online}});
        QCOMPARE(window.view.keysInSight(), QStringList{QStringLiteral("pc/a")});
        QCOMPARE(wall->shownOf(QStringLiteral("pc")).keys(), QList<QString>{QStringLiteral("a")});

        pc->deliverStatuses({{QStringLiteral("a"), online}, {QStringLiteral("b"), offline}, {QStringLiteral("c"), online}});
        QCOMPARE(window.view.keysInSight(), QStringList{QStringLiteral("pc/b")});
        QCOMPARE(wall->shownOf(QStringLiteral("pc")).keys(), QList<QString>{QStringLiteral("b")});
    }

    void followsTheMachineShownLargeClosely()
    {
        TestWindow window;
        window.join(*wall);
        server->enter();
        server->deliver({QStringLiteral("m")}, 1);
        window.view.enlarge(QStringLiteral("server/m"));
        window.view.setEnlargedPixels(1000);
        // No live from this source: the large machine gets stills at twice its width.
        QCOMPARE(wall->shownOf(QStringLiteral("server")).value(QStringLiteral("m")), 2000);
        QVERIFY(!window.view.live());
    }

    // A machine shown large whose status first leaves its live out (a guest that was stopped)
    // and then offers it (the guest was started): its live is asked as soon as the status says
    // so, with nothing else changing on the wall or in the window.
    void asksTheLiveOnceTheStatusOffersIt()
    {
        int asked = 0;
        wall->setLiveOpener([&asked](const Reached&, core::Live::Need, MergedWall::LiveAnswer) { ++asked; });
        TestWindow window;
        window.join(*wall);
        pc->enter();
        pc->deliver({QStringLiteral("m")});
        core::Status stopped = statusWith(QStringLiteral("no_signal"));
        stopped.can = QStringList{QStringLiteral("power")};
        pc->deliverStatuses({{QStringLiteral("m"), stopped}});
        window.view.enlarge(QStringLiteral("pc/m"));
        window.view.setEnlargedPixels(1000);
        QCOMPARE(asked, 0);

        core::Status running = statusWith(QStringLiteral("online"));
        running.screen = true;
        running.can = QStringList{QStringLiteral("power"), QStringLiteral("live"), QStringLiteral("control")};
        pc->deliverStatuses({{QStringLiteral("m"), running}});
        QTRY_COMPARE(asked, 1);
    }

    void liveWidth_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("width");
        QTest::newRow("rounded up to 160s") << "fit" << 1000 << 1120;
        QTest::newRow("a multiple stays") << "fit" << 1120 << 1120;
        QTest::newRow("at least 160") << "fit" << 0 << 160;
        QTest::newRow("at most 16384") << "fit" << 20000 << 16384;
        QTest::newRow("a fixed scale") << "1" << 300 << 16384;
    }
    void details_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown large") << "" << true;
        QTest::newRow("unseen") << "unseen" << false;
        QTest::newRow("displaying") << "displaying" << false;
        QTest::newRow("enrolment owed") << "enroll" << false;
        QTest::newRow("display link") << "token" << false;
        QTest::newRow("signed out") << "left" << false;
    }
    // A window's details box shows the server's machine shown large only while the window is
    // seen and not merely displaying, the account may look into it and it is signed in.
    void details()
    {
        QFETCH(QString, change);
        server->client = &client;
        core::Account account = ScriptedSource::adminAccount();
        account.mustEnroll = change == u"enroll";
        account.token = change == u"token";
        TestWindow window;
        window.join(*wall);
        server->enter(account);
        server->deliver({QStringLiteral("m1")});
        window.view.enlarge(QStringLiteral("server/m1"));
        if (change == u"unseen")
            window.view.setUnseen(true);
        if (change == u"displaying")
            window.view.setDisplaying(true);
        if (change == u"left")
            server->leave();
        QTEST(window.view.details()->available(), "shown");
        window.close();
        QVERIFY(!window.view.details()->available());
    }

    void liveWidth()
    {
        QFETCH(QString, scale);
        QFETCH(int, pixels);
        QFETCH(int, width);
        QCOMPARE(MergedWall::liveWidthFor(scale, pixels), width);
    }

    void onlyShowingStopsActing()
    {
        TestWindow window;
        window.join(*wall);
        pc->enter();
        pc->deliver({QStringLiteral("m")});
        QVERIFY(window.view.machines()->rows().first().actable);
        QSignalSpy only(wall.get(), &MergedWall::onlyShowsChanged);
        wall->setRestricted(true);
        QCOMPARE(only.count(), 1);
        QVERIFY(wall->onlyShows());
        QVERIFY(window.view.displaying());
        QVERIFY(!window.view.machines()->rows().first().actable);
        QVERIFY(!wall->actionsOf(window.view)->mayActOn(QStringLiteral("pc/m")));
        wall->setRestricted(false);
        QVERIFY(window.view.machines()->rows().first().actable);

        // A display link's account makes the wall only show as well.
        core::Account display = ScriptedSource::adminAccount();
        display.token = true;
        server->enter(display);
        QVERIFY(wall->onlyShows());
    }

    // A lock puts every window into display mode; unlocked, each comes back as it was: the
    // window that was at its wall with its bar gets the bar back, the one a user had put into
    // display mode stays there, and a window opened while locked leaves it too.
    void unlockingGivesEachWindowItsModeBack()
    {
        TestWindow atTheWall;
        TestWindow displayed;
        atTheWall.join(*wall);
        displayed.join(*wall);
        pc->enter();
        pc->deliver({QStringLiteral("m")});
        displayed.view.setDisplaying(true);
        wall->setRestricted(true);
        QVERIFY(atTheWall.view.displaying());
        TestWindow openedLocked;
        openedLocked.join(*wall);
        QVERIFY(openedLocked.view.displaying());
        wall->setRestricted(false);
        QVERIFY(!atTheWall.view.displaying());
        QVERIFY(displayed.view.displaying());
        QVERIFY(!openedLocked.view.displaying());

        // Locked again after the user left display mode by hand meanwhile: nothing is owed.
        wall->setRestricted(true);
        atTheWall.view.setDisplaying(false);
        wall->setRestricted(false);
        QVERIFY(!atTheWall.view.displaying());
    }

    void namesAndRetriesThroughTheSource()
    {
        pc->enter();
        pc->deliver({QStringLiteral("m")});
        QCOMPARE(wall->sharedKey(QStringLiteral("pc/m")), QStringLiteral("pc/m"));
        wall->setNaming([](const QString& key) -> QString { return QStringLiteral("shared:") + key; });
        QCOMPARE(wall->sharedKey(QStringLiteral("pc/m")), QStringLiteral("shared:pc/m"));
        QVERIFY(pc->scripted.statuses.isEmpty());
        wall->retrySoon(QStringLiteral("nowhere/m"));
        QVERIFY(pc->scripted.statuses.isEmpty());
        wall->retrySoon(QStringLiteral("pc/m"));
        QTRY_VERIFY(!pc->scripted.statuses.isEmpty());
    }

    void pacesFollowTheSignedInSources()
    {
        TestWindow window;
        window.join(*wall);
        pc->enter();
        server->enter();
        core::Wall two = test::ArrangedWallSource::wallOf({QStringLiteral("m")}, 2.0);
        core::Wall five = test::ArrangedWallSource::wallOf({QStringLiteral("n")}, 5.0);
        pc->scripted.answerWall(two);
        server->scripted.answerWall(five);
        QVERIFY(window.view.paces().contains(2000));
        QVERIFY(window.view.paces().contains(5000));
    }

    void savesAnArrangedOrderOnlyForItsSource()
    {
        TestWindow window;
        window.join(*wall);
        pc->enter();
        server->enter();
        pc->deliver({QStringLiteral("a"), QStringLiteral("b")});
        server->deliver({QStringLiteral("c")});
        wall->setArrangeable(QStringLiteral("pc"));
        window.view.arrange();
        QVERIFY(window.view.arranging());

        // Keys of two sources, or none, are not sent.
        wall->arrange(window.view, window.actions, {QStringLiteral("pc/b"), QStringLiteral("server/c")});
        wall->arrange(window.view, window.actions, {});
        QVERIFY(pc->scripted.orders.isEmpty());

        // An answer after the source signed in again is dropped.
        window.view.placeAt(QStringLiteral("pc/b"), 0);
        window.view.saveOrder();
        QCOMPARE(pc->scripted.orders.size(), 1);
        QCOMPARE(pc->scripted.orders.first().order, (QList<QString>{QStringLiteral("b"), QStringLiteral("a")}));
        pc->leave();
        pc->scripted.orders.takeFirst().answer(QList<QString>{QStringLiteral("b"), QStringLiteral("a")});
        QCOMPARE(window.actions.notices()->rowCount(), 0);

        pc->enter();
        pc->deliver({QStringLiteral("a"), QStringLiteral("b")});
        window.view.arrange();
        window.view.placeAt(QStringLiteral("pc/b"), 0);
        window.view.saveOrder();
        QVERIFY(window.view.savingOrder());
        pc->scripted.orders.takeFirst().answer(QList<QString>{QStringLiteral("b"), QStringLiteral("a")});
        QVERIFY(!window.view.arranging());
        QCOMPARE(rowKeys(window.view).mid(0, 2), (QStringList{QStringLiteral("pc/b"), QStringLiteral("pc/a")}));
        QCOMPARE(window.actions.notices()->rowCount(), 1);
    }
};

QTEST_MAIN(TestMergedWall)
#include "tst_merged_wall.moc"
