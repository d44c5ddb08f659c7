// test-needs: keyring
// One merged wall over this PC's source (a fake PiKVM) and a server source signed in at the
// fake Zorv server: both sources' machines on the wall of every window, one live line per
// server machine however many windows (and window sessions) show it, kept while a window still
// shows it and closed with the last; and what each window's details box is told to show.
#include "core/support/kvmd_fake.h"
#include "core/support/local_wall_rig.h"
#include "core/support/settings_fixture.h"
#include "support/kept_secrets.h"
#include "support/server_sign_in.h"
#include "support/wall_window_rig.h"

#include "core/store/settings.h"
#include "ui/details/details_view.h"
#include "ui/live/shared_live.h"
#include "ui/sessions/pc_source.h"
#include "ui/sessions/server_source.h"
#include "ui/sessions/session_lives.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace zorv::ui;
using zorv::test::KvmdFake;
using zorv::test::TestWindow;
using zorv::test::WallRig;
using zorv::test::ZorvFake;

namespace {

constexpr int longEnough = 30000;

const QString serverMachine = QStringLiteral("server/m1");

QStringList rowKeys(WallView& view)
{
    QStringList keys;
    for (const WallModel::Row& row : view.machines()->rows())
        keys.append(row.key);
    return keys;
}

// Pictures the window's live picture has received from its live so far.
qulonglong livePictures(const TestWindow& window)
{
    return window.view.liveDiagnostics().value(QStringLiteral("receivedPictures")).toULongLong();
}

// A session's server source over settings and secrets of the test, signed in at the fake.
struct ServerSide {
    explicit ServerSide(core::Settings& settings, KeptSecrets& secrets)
        : source(QStringLiteral("server"), settings, secrets, 4000)
    {
    }
    bool signIn(ZorvFake& fake) { return test::signInAt(source, fake); }
    ServerSource source;
};

// One session's wall: its own view, merged wall and the lives it opens through the shared live.
struct SessionWall {
    explicit SessionWall(SharedLive& lives)
    {
        wall.setLiveOpener(sessionLiveOpener(lives, wall));
    }
    WallView own{nullptr, 20000};
    MergedWall wall{own};
};

// A session's wall of this PC's source and a server source, both entered.
struct BothSources {
    BothSources(core::LocalWall* local, core::Settings& settings, KeptSecrets& secrets)
        : pc(local, 4000)
        , server(settings, secrets)
    {
    }
    // Adds both sources, joins the windows, and opens both walls.
    bool open(ZorvFake& fake, std::initializer_list<TestWindow*> windows)
    {
        if (!session.wall.addSource(pc) || !session.wall.addSource(server.source))
            return false;
        for (TestWindow* window : windows)
            window->join(session.wall);
        pc.enter();
        pc.feed().start();
        return server.signIn(fake);
    }
    SharedLive lives{5000};
    PcSource pc;
    ServerSide server;
    SessionWall session{lives};
};

} // namespace

class TestWallOfTwoSources : public QObject {
    Q_OBJECT

    KvmdFake kvmd;
    ZorvFake fake;
    WallRig rig;
    core::OwnKvm record;
    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;
    KeptSecrets secrets;

    // The fake's lines: made past the hello, and open now for the machine.
    int linesMade() { return fake.liveSeen().value(u"lines").toInt(); }
    int linesOpen(const QString& machine = QStringLiteral("m1"))
    {
        return fake.liveSeen().value(u"open").toObject().value(machine).toInt();
    }

    // Both windows show the server's machine large and get its pictures, over one line more.
    void showOnOneLine(TestWindow& one, TestWindow& two)
    {
        const int before = linesMade();
        one.view.enlarge(serverMachine);
        two.view.enlarge(serverMachine);
        QTRY_VERIFY_WITH_TIMEOUT(livePictures(one) > 0 && livePictures(two) > 0, longEnough);
        QCOMPARE(linesMade(), before + 1);
        QCOMPARE(linesOpen(), 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY2(kvmd.start(), qPrintable(kvmd.trouble()));
        QVERIFY2(fake.start(), qPrintable(fake.trouble()));
        // Two machines, and a wall that lets viewers open live pictures.
        QVERIFY(fake.tell(QStringLiteral("/fake/state"), {{"machines", 2}, {"live", 2}}));
        record = fixture::kvm(QStringLiteral("0000000b"), QStringLiteral("kvmd"), kvmd.url().toString(QUrl::FullyEncoded));
        record.name = QStringLiteral("Rack 4");
        QVERIFY(rig.openOnline(record));
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
    }

    // Both windows show this PC's machine and the server's two on one wall; each window that
    // shows one server machine large gets its pictures, over one line to the server. The line
    // stays while one window still shows the machine and goes with the last.
    void twoWindowsRideOneLine()
    {
        BothSources both(rig.wall.get(), *settings, secrets);
        TestWindow one;
        TestWindow two;
        QVERIFY(both.open(fake, {&one, &two}));

        const QStringList keys{u"pc/" + record.id, QStringLiteral("server/m1"), QStringLiteral("server/m2")};
        QTRY_COMPARE_WITH_TIMEOUT(rowKeys(one.view), keys, longEnough);
        QTRY_COMPARE_WITH_TIMEOUT(rowKeys(two.view), keys, longEnough);
        const int before = linesMade();
        showOnOneLine(one, two);
        if (QTest::currentTestFailed())
            return;

        // The first window closes: the second keeps its pictures on the same line.
        one.close();
        const qulonglong seen = livePictures(two);
        QTRY_VERIFY_WITH_TIMEOUT(livePictures(two) > seen + 5, longEnough);
        QCOMPARE(linesOpen(), 1);
        QCOMPARE(linesMade(), before + 1);

        // The last one closes: so does the line.
        two.close();
        QTRY_COMPARE_WITH_TIMEOUT(linesOpen(), 0, longEnough);
        QCOMPARE(linesMade(), before + 1);
    }

    // Each window with a session of its own signs in on its own, and their lives of one
    // machine still share one line: the place key is the server's, not the sign-in's.
    void windowSessionsShareLinesToo()
    {
        SharedLive lives(5000);
        ServerSide a(*settings, secrets);
        ServerSide b(*settings, secrets);
        SessionWall first(lives);
        SessionWall second(lives);
        QVERIFY(first.wall.addSource(a.source));
        QVERIFY(second.wall.addSource(b.source));
        TestWindow one;
        TestWindow two;
        one.join(first.wall);
        two.join(second.wall);
        QVERIFY(a.signIn(fake));
        QVERIFY(b.signIn(fake));
        QCOMPARE(placeKeyOf(a.source.client()), placeKeyOf(b.source.client()));
        QTRY_VERIFY_WITH_TIMEOUT(rowKeys(one.view).contains(serverMachine), longEnough);
        QTRY_VERIFY_WITH_TIMEOUT(rowKeys(two.view).contains(serverMachine), longEnough);
        showOnOneLine(one, two);
        if (QTest::currentTestFailed())
            return;

        one.close();
        two.close();
        QTRY_COMPARE_WITH_TIMEOUT(linesOpen(), 0, longEnough);
    }

    // The details box of each window follows the machine it shows large: this PC's through its
    // screen watch, the server's through the server's client under the session's scope; nothing
    // while the window only displays, and nothing once the server's source has left.
    void detailsFollowTheMachineShownLarge()
    {
        BothSources both(rig.wall.get(), *settings, secrets);
        TestWindow window;
        QVERIFY(both.open(fake, {&window}));
        QTRY_COMPARE_WITH_TIMEOUT(window.view.machines()->rowCount(), 3, longEnough);
        DetailsView& details = *window.view.details();
        QVERIFY(!details.available());

        window.view.enlarge(serverMachine);
        QVERIFY(details.available());
        QVERIFY(!details.own());
        window.view.enlarge(u"pc/" + record.id);
        QVERIFY(details.available());
        QVERIFY(details.own());

        window.view.setDisplaying(true);
        QVERIFY(!details.available());
        window.view.setDisplaying(false);
        window.view.enlarge(serverMachine);
        QVERIFY(details.available());

        both.server.source.disconnectFromServer();
        QVERIFY(!details.available());
        window.close();
        QVERIFY(!details.available());
    }
};

QTEST_GUILESS_MAIN(TestWallOfTwoSources)
#include "tst_wall_of_two_sources.moc"
