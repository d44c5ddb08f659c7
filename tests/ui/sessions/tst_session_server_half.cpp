// test-needs: keyring
// The server half of a session against the fake Zorv server: two windows with sessions of their
// own that show one server machine ride one line to the server; a saved server is watched in
// the background under its account until a window shows it, again once the window goes, and no
// longer once the app lock's reset holds the session back; an alert of a server machine opened
// from this PC's wall brings the server's wall in and shows the machine large, where a machine
// of this PC shown large had its details from this PC's screen watch; server machines become
// favorites and recent machines under the account signed in there.
#include "core/server/zorv_fake.h"
#include "support/kept_secrets.h"
#include "support/lock_rig.h"
#include "support/session_windows.h"
#include "support/server_sign_in.h"
#include "support/wall_window_rig.h"

#include "core/localwall/local_wall.h"
#include "core/store/settings.h"
#include "core/store/window_slot.h"
#include "ui/actions/actions_view.h"
#include "ui/alerts/alerts_view.h"
#include "ui/details/details_view.h"
#include "ui/sessions/background_servers.h"
#include "ui/sessions/server_identity.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/server_source.h"
#include "ui/sessions/session_view.h"
#include "ui/settings/quick_access.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::TestWindow;
using zorv::test::ZorvFake;

namespace {

constexpr int longEnough = 30000;

const QString serverMachine = QStringLiteral("server/m1");

qulonglong livePictures(const TestWindow& window)
{
    return window.view.liveDiagnostics().value(QStringLiteral("receivedPictures")).toULongLong();
}

QStringList treeKeys(const SessionView& view)
{
    QStringList keys;
    for (const QVariant& row : view.sourceTree())
        if (row.toMap().value(QStringLiteral("depth")).toInt() == 0)
            keys.append(row.toMap().value(QStringLiteral("key")).toString());
    return keys;
}

} // namespace

class TestSessionServerHalf : public QObject {
    Q_OBJECT

    ZorvFake fake;
    QString root;
    QTemporaryDir folder;
    KeptSecrets secrets;
    std::unique_ptr<lockrig::OpenLock> lock;
    std::unique_ptr<core::Settings> settings;
    test::FirstSession opened;
    std::unique_ptr<core::Incidents> incidents;
    std::unique_ptr<AlertsView> alerts;
    ServerSession* session = nullptr;
    SessionView* firstView = nullptr;
    WallView* firstWall = nullptr;

    // The first session over this PC's wall, with the windows saved as given.
    void start(bool ownWall, const QList<core::WallWindow>& windows = {})
    {
        QVERIFY(test::saveStart(*settings, {QStringLiteral("0000000a")}, ownWall, root, windows));
        opened.open(*settings, secrets);
        session = opened.session.get();
        firstView = opened.view.get();
        firstWall = opened.wall.get();
    }

    std::unique_ptr<test::SessionWindow> openWindow(int index) { return test::openSessionWindow(*session, *settings, index); }

    // The fake's lines: made past the hello, and open now for the machine.
    int linesMade() { return fake.liveSeen().value(u"lines").toInt(); }
    int linesOpen() { return fake.liveSeen().value(u"open").toObject().value(u"m1").toInt(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        QVERIFY(fake.tell(QStringLiteral("/fake/state"), {{"machines", 2}, {"live", 2}}));
    }
    // Every case starts with the fake's session kept and its address saved, as after a sign-in
    // with "keep me signed in".
    void init()
    {
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        secrets.entries.clear();
        ServerSource source(QStringLiteral("server"), *settings, secrets, 4000);
        QVERIFY(test::signInAt(source, fake, true));
        root = source.client().address().toString();
        QCOMPARE(settings->values().servers, QStringList{root});
        incidents = std::make_unique<core::Incidents>(folder.filePath(QStringLiteral("settings.json.incidents")),
                                                      [] { return QDateTime::currentDateTimeUtc(); });
        lock = std::make_unique<lockrig::OpenLock>();
        alerts = std::make_unique<AlertsView>(*incidents, *lock->lock);
    }
    void cleanup()
    {
        opened.close();
        alerts.reset();
        incidents.reset();
        lock.reset();
        settings.reset();
        QFile::remove(folder.filePath(QStringLiteral("settings.json.incidents")));
    }

    // Two windows, each with its session signed in on its own, show the server's machine
    // large: one line to the server carries both, and it closes once neither shows it.
    void twoWindowSessionsRideOneLine()
    {
        core::WallWindow onServer;
        onServer.source = root;
        start(false, {onServer, onServer});
        const auto first = openWindow(0);
        const auto second = openWindow(1);
        session->resume();
        first->session->startWindow();
        second->session->startWindow();
        QTRY_COMPARE_WITH_TIMEOUT(first->view.stage(), QStringLiteral("wall"), longEnough);
        QTRY_COMPARE_WITH_TIMEOUT(second->view.stage(), QStringLiteral("wall"), longEnough);

        TestWindow one;
        TestWindow two;
        one.join(first->session->wall());
        two.join(second->session->wall());
        QTRY_VERIFY_WITH_TIMEOUT(one.view.machines()->rowCount() > 0, longEnough);
        QTRY_VERIFY_WITH_TIMEOUT(two.view.machines()->rowCount() > 0, longEnough);
        const int before = linesMade();
        one.view.enlarge(serverMachine);
        two.view.enlarge(serverMachine);
        QCOMPARE(one.view.enlarged(), serverMachine);
        QCOMPARE(two.view.enlarged(), serverMachine);
        QTRY_VERIFY_WITH_TIMEOUT(livePictures(one) > 0 && livePictures(two) > 0, longEnough);
        QCOMPARE(linesMade(), before + 1);
        QCOMPARE(linesOpen(), 1);

        one.close();
        two.close();
        QTRY_COMPARE_WITH_TIMEOUT(linesOpen(), 0, longEnough);
        QCOMPARE(linesMade(), before + 1);
    }

    // The saved server is watched under the account its kept session signs in as; a window
    // that shows it takes it over, and it is watched again once that window is gone. The app
    // lock's reset drops it.
    void savedServerWatchedUntilHeldBack()
    {
        start(true);
        session->useAppLock(*lock->lock);
        session->useAlertsView(*alerts);
        session->resume();
        QVERIFY(session->showsThisPc());
        BackgroundServers& background = session->backgroundServers();
        QCOMPARE(background.watched(), QStringList{root});
        const QString id = serverIdentity(QUrl(root), QStringLiteral("admin"));
        QTRY_COMPARE_WITH_TIMEOUT(background.identityOf(root), id, longEnough);
        QTRY_VERIFY_WITH_TIMEOUT(!alerts->sourceTree(id).value(QStringLiteral("rows")).toList().isEmpty(),
                                 longEnough);
        // The source tree names the server by its account's identity.
        QCOMPARE(treeKeys(*firstView), (QStringList{QStringLiteral("pc"), id}));

        {
            core::SettingsValues values = settings->values();
            core::WallWindow onServer;
            onServer.source = root;
            values.windows = {onServer};
            QVERIFY(settings->save(values).ok());
            const auto window = openWindow(0);
            window->session->startWindow();
            QTRY_COMPARE_WITH_TIMEOUT(window->view.stage(), QStringLiteral("wall"), longEnough);
            QCOMPARE(window->session->monitoringIdentity(), id);
            QTest::qWait(50);
            QVERIFY(background.watched().isEmpty());
            QCOMPARE(background.identityOf(root), id);
            // The window leaves for the address stage: the server is watched here again,
            // until the window comes back to it.
            window->view.anotherServer();
            QTRY_COMPARE_WITH_TIMEOUT(background.watched(), QStringList{root}, longEnough);
            QVERIFY(window->session->monitoringIdentity().isEmpty());
            window->view.chooseSource(root);
            QTRY_COMPARE_WITH_TIMEOUT(window->view.stage(), QStringLiteral("wall"), longEnough);
            QVERIFY(background.watched().isEmpty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(background.watched(), QStringList{root}, longEnough);

        QSignalSpy left(session, &ServerSession::wallWasLeft);
        lock->lock->lock();
        lock->lock->forgot();
        QCOMPARE(lock->lock->mode(), QStringLiteral("reset"));
        lock->lock->resetSecrets(true);
        QVERIFY(session->heldBack());
        QVERIFY(left.count() >= 1);
        QVERIFY(background.watched().isEmpty());
        QVERIFY(alerts->sourceTree(id).value(QStringLiteral("rows")).toList().isEmpty());
        QTest::qWait(50);
        QVERIFY(background.watched().isEmpty());
    }

    // A server machine shown large is a recent machine, and a favorite once asked, both kept
    // under the account signed in on the server.
    void serverMachinesAreFavoritesAndRecent()
    {
        start(false);
        QuickAccess quick(*settings, *alerts, *lock->lock);
        session->useAppLock(*lock->lock);
        session->useAlertsView(*alerts);
        session->useQuickAccess(quick);
        session->resume();
        QTRY_COMPARE_WITH_TIMEOUT(firstView->stage(), QStringLiteral("wall"), longEnough);
        const QString id = serverIdentity(QUrl(root), QStringLiteral("admin"));
        QTRY_COMPARE_WITH_TIMEOUT(session->monitoringIdentity(), id, longEnough);
        ActionsView actions;
        session->add(*firstWall, actions, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(firstWall->machines()->rowCount() > 0, longEnough);
        QTRY_VERIFY_WITH_TIMEOUT(quick.knows({id, QStringLiteral("m1")}), longEnough);

        firstWall->enlarge(serverMachine);
        QCOMPARE(quick.recentMachines().size(), 1);
        QCOMPARE(quick.recentMachines().first().scope, id);
        QCOMPARE(quick.recentMachines().first().machine, QStringLiteral("m1"));
        QVERIFY(firstWall->shortcutsAvailable());
        Q_EMIT firstWall->favoriteAsked(serverMachine);
        QCOMPARE(settings->values().favorites.size(), 1);
        QCOMPARE(settings->values().favorites.first().scope, id);
        QCOMPARE(firstWall->favoriteKeys(), QStringList{serverMachine});
        session->forgetWindow(*firstWall);
    }

    // An alert of a server machine opened while this PC's wall is shown: the session goes to
    // the server, and once its wall is in, the machine is shown large.
    void alertOfAServerMachineShowsIt()
    {
        start(true);
        session->useAlertsView(*alerts);
        session->resume();
        const QString id = serverIdentity(QUrl(root), QStringLiteral("admin"));
        QTRY_COMPARE_WITH_TIMEOUT(session->backgroundServers().identityOf(root), id, longEnough);
        // A machine of this PC shown large has its details from this PC's screen watch.
        ActionsView actions;
        session->add(*firstWall, actions, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(firstWall->machines()->rowCount() > 0, longEnough);
        firstWall->enlarge(QStringLiteral("pc/0000000a"));
        QVERIFY(firstWall->details()->available());
        QVERIFY(firstWall->details()->own());
        QSignalSpy revealed(firstWall, &WallView::revealAsked);
        QSignalSpy unavailable(session, &ServerSession::incidentUnavailable);

        session->openIncident(id, QStringLiteral("m1"), *firstWall);
        QVERIFY(!session->showsThisPc());
        QCOMPARE(session->serverAddress(), root);
        QTRY_COMPARE_WITH_TIMEOUT(revealed.count(), 1, longEnough);
        QCOMPARE(firstWall->enlarged(), serverMachine);
        QCOMPARE(session->sourceKey(), id);
        QCOMPARE(alerts->scope(), id);
        QCOMPARE(unavailable.count(), 0);

        // A scope nobody knows is not available.
        session->openIncident(serverIdentity(QUrl(root), QStringLiteral("nobody")), QStringLiteral("m1"), *firstWall);
        QCOMPARE(unavailable.count(), 1);
        session->forgetWindow(*firstWall);
    }
};

QTEST_MAIN(TestSessionServerHalf)
#include "tst_session_server_half.moc"
