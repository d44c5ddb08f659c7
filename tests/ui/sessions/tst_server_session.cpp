// The first session and its window sessions over this PC's wall (KVMs never asked, so nothing
// goes on the network) and the fake Zorv server: where a session starts, what its view says,
// choosing the address stage, signing in through the view and leaving, coming back and signing
// out of a server, one name per machine across sessions for actions under way, remembered
// picture scales, and what the app lock holds back.
#include "core/localwall/local_wall.h"
#include "core/server/zorv_fake.h"
#include "core/store/settings.h"
#include "core/store/window_slot.h"
#include "support/kept_secrets.h"
#include "support/lock_rig.h"
#include "support/session_windows.h"
#include "ui/actions/actions_view.h"
#include "ui/lock/app_lock.h"
#include "ui/ownwall/edit_kvm_view.h"
#include "ui/sessions/server_identity.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/server_source.h"
#include "ui/sessions/session_view.h"
#include "ui/wall/wall_view.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using ui::ServerSession;
using ui::SessionView;
using ui::WallView;

namespace {

void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

QStringList values(const QVariantList& sources)
{
    QStringList list;
    for (const QVariant& source : sources)
        list.append(source.toMap().value(QStringLiteral("value")).toString());
    return list;
}

} // namespace

class TestServerSession : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    KeptSecrets secrets;
    std::unique_ptr<core::Settings> settings;
    test::FirstSession opened;
    ServerSession* session = nullptr;
    SessionView* firstView = nullptr;
    WallView* firstWall = nullptr;

    void start(bool ownWall, const QString& server, QList<core::WallWindow> windows = {})
    {
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        QVERIFY(test::saveStart(*settings, {QStringLiteral("0000000a"), QStringLiteral("0000000b")}, ownWall, server,
                                windows));
        opened.open(*settings, secrets);
        session = opened.session.get();
        firstView = opened.view.get();
        firstWall = opened.wall.get();
    }

    std::unique_ptr<test::SessionWindow> openWindow(int index) { return test::openSessionWindow(*session, *settings, index); }

private Q_SLOTS:
    void cleanup()
    {
        opened.close();
        settings.reset();
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
    }

    void startsOnThisPcAndSaysSo()
    {
        start(true, QStringLiteral("https://zorv.test/"));
        session->resume();
        settle();
        QVERIFY(session->showsThisPc());
        QCOMPARE(session->windowSource(), QStringLiteral("pc"));
        QCOMPARE(firstView->stage(), QStringLiteral("wall"));
        QVERIFY(firstView->ownWall());
        QVERIFY(firstView->manages());
        QCOMPARE(firstView->account(), QString());
        QCOMPARE(firstView->role(), QString());
        QCOMPARE(firstView->suggested(), QStringLiteral("https://zorv.test"));
        QVERIFY(firstView->canChooseSource());
        QCOMPARE(values(firstView->sources()), (QStringList{QStringLiteral("pc"), QStringLiteral("connect")}));
        QCOMPARE(firstView->source(), QStringLiteral("pc"));
        QCOMPARE(firstView->sourceTree().first().toMap().value(QStringLiteral("key")).toString(), QStringLiteral("pc"));
        QCOMPARE(session->wall().machines().size(), 2);
        QCOMPARE(firstWall->machines()->rowCount(), 2);
        QCOMPARE(session->wall().machines().first().id, QStringLiteral("pc/0000000a"));
    }

    void goesToTheAddressStageAndBack()
    {
        start(false, QString());
        session->resume();
        settle();
        QSignalSpy left(session, &ServerSession::wallWasLeft);
        firstView->chooseSource(QStringLiteral("connect"));
        QCOMPARE(left.count(), 1);
        QVERIFY(!session->showsThisPc());
        QCOMPARE(session->windowSource(), QStringLiteral("connect"));
        QCOMPARE(firstView->stage(), QStringLiteral("address"));
        QVERIFY(!firstView->ownWall());
        QCOMPARE(firstView->source(), QStringLiteral("connect"));
        QVERIFY(session->wall().machines().isEmpty());
        // A source that is not offered changes nothing.
        firstView->chooseSource(QStringLiteral("https://elsewhere.test/x"));
        QCOMPARE(session->windowSource(), QStringLiteral("connect"));
        firstView->goToOwnWall();
        settle();
        QVERIFY(session->showsThisPc());
        QCOMPARE(session->wall().machines().size(), 2);
    }

    void windowSessionsStartWhereTheirSlotSays()
    {
        core::WallWindow addressStage;
        addressStage.source = QStringLiteral("connect");
        // Port 9 of this host answers nothing.
        const QString nowhere = QStringLiteral("https://127.0.0.1:9/");
        start(false, nowhere, {addressStage, core::WallWindow{}});
        const auto first = openWindow(0);
        const auto second = openWindow(1);
        auto& [wallA, viewA, slotA, a] = *first;
        auto& [wallB, viewB, slotB, b] = *second;
        // With window sessions the first session shows this PC, unseen, whatever was saved.
        session->resume();
        a->startWindow();
        b->startWindow();
        settle();
        QCOMPARE(a->windowSource(), QStringLiteral("connect"));
        QVERIFY(!a->showsThisPc());
        QCOMPARE(viewA.stage(), QStringLiteral("address"));
        // Nothing saved and a saved server: the window goes to that server and keeps it.
        QCOMPARE(b->windowSource(), nowhere);
        QCOMPARE(b->serverAddress(), nowhere);
        QCOMPARE(slotB->saved().source, nowhere);
        QCOMPARE(viewB.stage(), QStringLiteral("address"));
        QCOMPARE(viewB.address(), QStringLiteral("127.0.0.1:9"));

        b->chooseSource(QStringLiteral("pc"));
        settle();
        QVERIFY(b->showsThisPc());
        QCOMPARE(slotB->saved().source, QStringLiteral("pc"));

        // An action on one machine is named alike in every session.
        ui::ActionsView actions;
        b->add(wallB, actions, nullptr);
        const QString shared = ui::serverIdentity(QUrl(QStringLiteral("pc")), QString()) + QStringLiteral(":0000000a");
        QCOMPARE(b->wall().sharedKey(QStringLiteral("pc/0000000a")), shared);
        QCOMPARE(b->wall().sharedKey(QStringLiteral("pc/nowhere")), QStringLiteral("pc/nowhere"));
        QCOMPARE(&b->wall().underWay(), &session->wall().underWay());
        QCOMPARE(wallB.machines()->rowCount(), 2);
        b->forgetWindow(wallB);
    }

    // Through the view only: the saved server is gone to at the start, signed in to with the
    // sign-in remembered, left for the address stage without signing out, chosen again from the
    // sources (no sign-in asked), and signed out of.
    void signsInLeavesComesBackAndSignsOut()
    {
        test::ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        const QString server = fake.address() + u'/';
        start(false, fake.address());
        QSignalSpy left(session, &ServerSession::wallWasLeft);
        session->resume();
        QCOMPARE(session->windowSource(), server);
        QTRY_COMPARE_WITH_TIMEOUT(firstView->stage(), QStringLiteral("signIn"), 20000);
        QCOMPARE(firstView->address(), fake.authority());
        QVERIFY(!firstView->encrypted());
        QVERIFY(!firstView->ownWall());

        firstView->signIn(QString(), QStringLiteral("wrong"), QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(firstView->problem(), QStringLiteral("That name or password is not right."), 20000);
        firstView->signIn(QString(), QStringLiteral("test"), QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(firstView->stage(), QStringLiteral("wall"), 20000);
        QCOMPARE(firstView->account(), QStringLiteral("admin"));
        QCOMPARE(firstView->role(), QStringLiteral("admin"));
        QVERIFY(firstView->manages());
        QTRY_COMPARE_WITH_TIMEOUT(session->wall().machines().size(), 3, 20000);
        QVERIFY(session->wall().machines().first().id.startsWith(QStringLiteral("server/")));
        QCOMPARE(session->wall().arrangeable(), QStringLiteral("server"));
        QCOMPARE(settings->values().servers, QStringList{server});
        QVERIFY(!settings->values().own_wall);
        QVERIFY(secrets.entries.contains(u"session at " + server));
        QCOMPARE(values(firstView->sources()), (QStringList{QStringLiteral("pc"), server, QStringLiteral("connect")}));
        QCOMPARE(firstView->source(), server);
        // A server card's scale is kept for the account signed in there.
        const QString card = session->wall().machines().first().id;
        ui::ActionsView actions;
        WallView window(nullptr, 20000);
        session->add(window, actions, nullptr);
        Q_EMIT window.scaleChosen(card, QStringLiteral("150"));
        QCOMPARE(settings->values().picture_scales.first().scope,
                 ui::serverIdentity(QUrl(server), QStringLiteral("admin")));
        QCOMPARE(session->scaleOf(card), QStringLiteral("150"));
        session->forgetWindow(window);

        firstView->anotherServer();
        QCOMPARE(left.count(), 1);
        QCOMPARE(firstView->stage(), QStringLiteral("address"));
        QCOMPARE(session->windowSource(), QStringLiteral("connect"));
        QVERIFY(session->wall().machines().isEmpty());
        QCOMPARE(fake.count(QStringLiteral("POST /api/v1/logout")), 0);

        // The remembered session opens the wall again without a sign-in.
        firstView->chooseSource(server);
        QTRY_COMPARE_WITH_TIMEOUT(firstView->stage(), QStringLiteral("wall"), 20000);
        QCOMPARE(fake.count(QStringLiteral("POST /api/v1/login")), 2);

        firstView->signOut();
        QCOMPARE(firstView->stage(), QStringLiteral("signIn"));
        QVERIFY(settings->values().servers.isEmpty());
        QVERIFY(!secrets.entries.contains(u"session at " + server));
        QTRY_COMPARE_WITH_TIMEOUT(fake.count(QStringLiteral("POST /api/v1/logout")), 1, 20000);

        // This PC's wall: the server source starts over, and its wall is this PC's.
        firstView->goToOwnWall();
        settle();
        QVERIFY(session->showsThisPc());
        QCOMPARE(session->server().state(), ui::SourceState::idle);
        QCOMPARE(session->serverAddress(), QString());
        QCOMPARE(firstView->suggested(), fake.authority());
        QVERIFY(settings->values().own_wall);
        // Typed addresses are not gone to from this PC's wall.
        firstView->connectTo(server);
        QCOMPARE(session->server().state(), ui::SourceState::idle);
    }

    // Two windows on one server: signing out in one sends the other back to the address stage.
    void signingOutLeavesTheServerInEveryWindow()
    {
        test::ZorvFake fake;
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        const QString server = fake.address() + u'/';
        start(false, fake.address(), {core::WallWindow{}, core::WallWindow{}});
        const auto first = openWindow(0);
        const auto second = openWindow(1);
        auto& [wallA, viewA, slotA, a] = *first;
        auto& [wallB, viewB, slotB, b] = *second;
        session->resume();
        a->startWindow();
        b->startWindow();
        QCOMPARE(a->windowSource(), server);
        QTRY_COMPARE_WITH_TIMEOUT(viewA.stage(), QStringLiteral("signIn"), 20000);
        viewA.signIn(QString(), QStringLiteral("test"), QString(), true);
        QTRY_COMPARE_WITH_TIMEOUT(viewA.stage(), QStringLiteral("wall"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(viewB.stage(), QStringLiteral("signIn"), 20000);
        viewB.chooseSource(server);
        QTRY_COMPARE_WITH_TIMEOUT(viewB.stage(), QStringLiteral("wall"), 20000);

        viewA.signOut();
        QCOMPARE(viewA.stage(), QStringLiteral("signIn"));
        QCOMPARE(viewB.stage(), QStringLiteral("address"));
        QVERIFY(b->wall().machines().isEmpty());
    }

    void remembersPictureScales()
    {
        start(true, QString());
        session->resume();
        settle();
        ui::ActionsView actions;
        WallView window(nullptr, 20000);
        session->add(window, actions, nullptr);
        const QString card = QStringLiteral("pc/0000000a");
        QCOMPARE(session->scaleOf(card), QStringLiteral("fit"));
        Q_EMIT window.scaleChosen(card, QStringLiteral("125"));
        QCOMPARE(session->scaleOf(card), QStringLiteral("125"));
        QCOMPARE(settings->values().picture_scales.size(), 1);
        window.enlarge(card);
        QCOMPARE(window.enlargedScale(), QStringLiteral("125"));
        Q_EMIT window.scaleChosen(card, QStringLiteral("fit"));
        QVERIFY(settings->values().picture_scales.isEmpty());
        // At most 200 are kept, the newest first.
        for (int i = 0; i < 201; ++i)
            Q_EMIT window.scaleChosen(QStringLiteral("pc/m%1").arg(i), QStringLiteral("75"));
        QCOMPARE(settings->values().picture_scales.size(), 200);
        QCOMPARE(settings->values().picture_scales.first().machine, QStringLiteral("m200"));
        QCOMPARE(settings->values().picture_scales.last().machine, QStringLiteral("m1"));
        session->forgetWindow(window);
    }

    void theLockHoldsTheWallBack()
    {
        start(true, QString());
        lockrig::OpenLock rig;
        session->useAppLock(*rig.lock);
        session->resume();
        settle();
        QVERIFY(!session->wall().onlyShows());
        // A window's edit box opens only while the wall does more than show.
        ui::EditKvmView editing;
        session->tellOnlyShows(editing);
        QSignalSpy opening(&editing, &ui::EditKvmView::openAsked);
        QSignalSpy closing(&editing, &ui::EditKvmView::closeAsked);
        editing.openFor(QStringLiteral("0000000a"), false);
        QCOMPARE(opening.count(), 1);
        rig.restrict();
        QVERIFY(session->wall().onlyShows());
        QCOMPARE(closing.count(), 1);
        editing.openFor(QStringLiteral("0000000a"), false);
        QCOMPARE(opening.count(), 1);
        QVERIFY(!firstView->canChooseSource());
        QVERIFY(firstView->sources().isEmpty());
        firstView->chooseSource(QStringLiteral("connect"));
        QVERIFY(session->showsThisPc());
        rig.open();
        QVERIFY(!session->wall().onlyShows());
        QVERIFY(firstView->canChooseSource());
        editing.openFor(QStringLiteral("0000000a"), false);
        QCOMPARE(opening.count(), 2);
    }
};

QTEST_MAIN(TestServerSession)
#include "tst_server_session.moc"
