// test-links: x11
#include "core/input/keys_down.h"
#include "core/rfb/rfb_screen.h"
#include "screen_rig.h"
#include "support/rfb_script_server.h"
#include "support/x_key_recorder.h"
#include "support/xvnc_peer.h"

#include <QTest>

using zorv::base::Error;
using zorv::base::Result;
using zorv::test::RfbScriptServer;
using zorv::test::XKeyRecorder;
using zorv::test::XvncPeer;
using End = ScreenRig::End;

namespace {

// Blocks of four colours: Tight sends them without JPEG, so the picture comes exactly.
void blocks(int x, int y, std::uint8_t* rgb)
{
    const int which = (x / 16 + y / 16) % 4;
    rgb[0] = which & 1 ? 220 : 20;
    rgb[1] = which & 2 ? 180 : 40;
    rgb[2] = 90;
}

// A port nobody listens on.
int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}

const End givenBackEnd{QString(), QStringLiteral("Nobody looks at the server's screen: its console was given back")};

} // namespace

class RfbScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Failures in a row rest the screen 30, 60, 120 and then 300 s; the owner's retryDelay
    // replaces them and hears -1 for a session that never had a handshake.
    void restsGrowAfterFailuresInARow()
    {
        ScreenRig rig(RfbScreen::Limits{});
        rig.makeWayIn = [] { return Result<RfbScreen::WayIn>(Error("unreachable", "Device is unreachable")); };
        const End opening{QStringLiteral("no_stream"), QStringLiteral("Opening the server's console")};
        const End failed{QStringLiteral("unreachable"), QStringLiteral("Device is unreachable")};
        for (const int rest : {30000, 60000, 120000, 300000, 300000}) {
            const int asked = rig.asked;
            QCOMPARE(endOf(rig.screen->state()), opening);
            QCOMPARE(endOf(rig.screen->state()), opening);
            QCOMPARE(rig.asked, asked + 1);
            QTRY_COMPARE(endOf(rig.screen->state()), failed);
            QCOMPARE(rig.ends.back(), failed);
            QCOMPARE(endOf(rig.screen->restingTrouble()), failed);
            rig.clock += rest - 1;
            QCOMPARE(endOf(rig.screen->state()), failed);
            rig.clock += 1;
        }
        QCOMPARE(rig.screen->lastEnd(), 0);

        std::vector<std::tuple<QString, bool, qint64>> heard;
        rig.screen->retryDelay = [&](const QString& code, bool lasted, qint64 since) {
            heard.emplace_back(code, lasted, since);
            return qint64(5000);
        };
        QCOMPARE(endOf(rig.screen->state()), opening);
        QTRY_COMPARE(endOf(rig.screen->state()), failed);
        QCOMPARE(heard, (std::vector<std::tuple<QString, bool, qint64>>{{QStringLiteral("unreachable"), false, -1}}));
        rig.clock += 5000;
        QCOMPARE(endOf(rig.screen->state()), opening);
        // retryNow ends a rest at once.
        QTRY_COMPARE(endOf(rig.screen->state()), failed);
        rig.screen->retryNow();
        QCOMPARE(endOf(rig.screen->state()), opening);
    }

    // leave answers watchers, then waiters, then typing jobs; a way in that comes later is
    // given back without a connection; nothing opens again.
    void leaveAnswersEverythingAndGivesBackALateWayIn()
    {
        RfbScriptServer server(RfbScriptServer::Scene::Silent);
        ScreenRig rig;
        QCOMPARE(endOf(rig.screen->state()),
            (End{QStringLiteral("no_stream"), QStringLiteral("Connecting to the VNC server")}));
        QVERIFY(rig.wanted());

        QStringList order;
        bool watched = false;
        rig.screen->watch(480, [&](Result<QByteArray> answer) {
            watched = true;
            QCOMPARE(answer.error().messageText(), QStringLiteral("Waiting for the server's screen"));
        });
        QVERIFY(!watched); // never inside the call
        QTRY_VERIFY(watched);

        const End closed{QStringLiteral("dropped"), QStringLiteral("The server's console was closed")};
        rig.screen->whenOpen([&](Result<std::int64_t> answer) {
            QVERIFY(!answer.ok());
            QCOMPARE(endOf(answer.error()), closed);
            order << QStringLiteral("waiter");
        });
        rig.screen->press(QStringLiteral("ControlLeft,AltLeft,Delete"), [] { return true; }, [&](Result<void> done) {
            QCOMPARE(endOf(done.error()), closed);
            order << QStringLiteral("job");
        });
        QTest::qWait(30); // the job starts and waits for the console with the waiter
        rig.screen->leave();
        QCOMPARE(order, (QStringList{QStringLiteral("waiter"), QStringLiteral("job")}));
        QVERIFY(!rig.wanted());

        bool givenBack = false;
        RfbScreen::WayIn late = ScreenRig::vncWayIn(server.port());
        late.givenBack = [&] { givenBack = true; };
        rig.held(std::move(late));
        QVERIFY(givenBack);
        QTest::qWait(50);
        QCOMPARE(server.connections, 0);

        QCOMPARE(endOf(rig.screen->state()),
            (End{QStringLiteral("no_picture"), QStringLiteral("This server's screen is not looked at any more")}));
        bool answered = false;
        rig.screen->whenOpen([&](Result<std::int64_t> answer) {
            answered = true;
            QCOMPARE(endOf(answer.error()), closed);
        });
        QVERIFY(!answered);
        QTRY_VERIFY(answered);
        QCOMPARE(rig.asked, 1);
    }

    // A real Xvnc: the screen opens, shows its picture, answers input and snapshots, stays
    // while it is asked for, and is given back once nobody asked for longer than 60 s.
    void opensShowsAndIsGivenBack()
    {
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24), qPrintable(xvnc.trouble()));
        xvnc.draw(0, 0, 320, 200, blocks);
        ScreenRig rig;
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(xvnc.port())); };

        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
        QVERIFY(rig.pictureTurns > 0);
        QCOMPARE(rig.screen->pictures(), xvnc.grab());
        QVERIFY(rig.screen->isOpen());
        QCOMPARE(rig.screen->width(), 320);
        QCOMPARE(rig.screen->version(), 8);
        QVERIFY(!rig.screen->devozidName().isEmpty());

        std::int64_t epoch = 0;
        rig.screen->whenOpen([&](Result<std::int64_t> answer) { epoch = answer.ok() ? answer.value() : -1; });
        QTRY_VERIFY(epoch != 0);
        QVERIFY(epoch > 0);
        QVERIFY(!rig.screen->trouble(epoch));
        QCOMPARE(endOf(rig.screen->trouble(epoch + 1)),
            (End{QStringLiteral("dropped"), QStringLiteral("The server's console was closed")}));

        std::optional<Result<QByteArray>> still;
        rig.screen->watch(200, [&](Result<QByteArray> answer) { still = std::move(answer); });
        QTRY_VERIFY(still);
        QVERIFY(still->ok() && still->value().startsWith("ZRSC"));

        // Asked for every second, it stays open well past the give-back time.
        for (int second = 0; second < 70; ++second) {
            rig.clock += 1000;
            QVERIFY(!rig.screen->state());
            if (second % 10 == 0)
                QTest::qWait(20);
        }
        QVERIFY(rig.ends.empty());

        rig.clock += 60001;
        QTRY_COMPARE(rig.ends.size(), std::size_t(1));
        QCOMPARE(rig.ends.back(), givenBackEnd);
        QCOMPARE(rig.screen->lastEnd(), 3);
        QCOMPARE(rig.screen->pictures().width, 0);
        QCOMPARE(endOf(rig.screen->trouble(epoch)),
            (End{QStringLiteral("dropped"), QStringLiteral("The server's console was given back")}));
        QVERIFY(!rig.screen->sendKeys({}, epoch).ok());

        // A give-back is no failure: the next ask opens again once the old line is gone.
        QTRY_VERIFY((rig.screen->state(), rig.asked == 2));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
    }

    // Xvnc answers incremental requests only when the screen changes: an unanswered request
    // brings one 1x1 probe after probeAfter, which Xvnc answers, and the session goes on.
    void anUnansweredRequestIsProbed()
    {
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24), qPrintable(xvnc.trouble()));
        RfbScreen::Limits limits = ScreenRig::vncLimits();
        limits.probeAfter = 25000;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(xvnc.port())); };
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
        QTest::qWait(400); // the incremental request after the first picture goes out
        const int turns = rig.pictureTurns;
        rig.wait(25001);
        QTRY_VERIFY(rig.pictureTurns > turns);
        QCOMPARE(rig.lastRects, (std::vector<zorv::bmc::aspeed::Rect>{{0, 0, 1, 1}}));
        rig.wait(30000);
        rig.wait(30001);
        QVERIFY(rig.ends.empty());
    }

    // The watchdog's ends, against a server that stops where the row says.
    void timeOuts_data()
    {
        QTest::addColumn<int>("scene");
        QTest::addColumn<QList<int>>("waits");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no handshake") << int(RfbScriptServer::Scene::Silent) << QList<int>{20001} << "timeout"
                                      << "The VNC server: the server did not finish the handshake in time";
        QTest::newRow("no answer to the probe")
            << int(RfbScriptServer::Scene::Mute) << QList<int>{60001, 59999, 2} << "timeout"
            << "The VNC server: the server does not answer requests";
        QTest::newRow("half a message") << int(RfbScriptServer::Scene::HalfMessage) << QList<int>{7999, 2} << "timeout"
                                        << "The VNC server: the server began a message and did not finish it";
    }
    void timeOuts()
    {
        QFETCH(int, scene);
        QFETCH(QList<int>, waits);
        QFETCH(QString, code);
        QFETCH(QString, message);
        RfbScriptServer server{RfbScriptServer::Scene(scene)};
        ScreenRig rig;
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(server.port())); };
        rig.screen->state();
        QTRY_COMPARE(server.connections, 1);
        if (RfbScriptServer::Scene(scene) != RfbScriptServer::Scene::Silent)
            QTRY_VERIFY(rig.screen->isOpen());
        if (RfbScriptServer::Scene(scene) == RfbScriptServer::Scene::Mute)
            QTRY_COMPARE(server.requests.size(), 2); // the first, answered, and the next
        QTest::qWait(100);
        for (int i = 0; i < waits.size(); ++i) {
            QVERIFY2(rig.ends.empty(), rig.ends.empty() ? "" : qPrintable(rig.ends.front().message));
            rig.wait(waits[i]);
        }
        QTRY_COMPARE(rig.ends.size(), std::size_t(1));
        QCOMPARE(rig.ends.back(), (End{code, message}));
        if (RfbScriptServer::Scene(scene) == RfbScriptServer::Scene::Mute) {
            QCOMPARE(server.requests.size(), 3);
            QCOMPARE(server.requests.last(), QByteArray("\x03\x00\x00\x00\x00\x00\x00\x01\x00\x01", 10));
        }
        // A time-out is a failure: the screen rests.
        QCOMPARE(endOf(rig.screen->state()), (End{code, message}));
    }

    // How a line's end and the server's refusals are worded, named and unnamed, and how the
    // owner is told the session ended (lastEnd).
    void ends_data()
    {
        QTest::addColumn<int>("scene"); // -1: nobody listens
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("lastEnd");
        const QString vnc = QStringLiteral("the VNC server");
        QTest::newRow("refused connection") << -1 << vnc << "unreachable" << "Device is unreachable" << 1;
        QTest::newRow("refused connection, unnamed") << -1 << QString() << "dropped" << "The console could not be opened" << 1;
        QTest::newRow("hung up before the handshake") << int(RfbScriptServer::Scene::HangsUp) << vnc << "dropped"
                                                      << "The VNC server: the connection ended before the handshake was over" << 2;
        QTest::newRow("hung up, unnamed") << int(RfbScriptServer::Scene::HangsUp) << QString() << "dropped"
                                          << "The console was closed by the other side" << 2;
        QTest::newRow("refused with a reason") << int(RfbScriptServer::Scene::Refuses) << vnc << "bad_response"
                                               << "The VNC server does not let Zorv in: " << 3;
        QTest::newRow("refused with a reason, unnamed") << int(RfbScriptServer::Scene::Refuses) << QString()
                                                        << "bad_response" << "The server's console does not let Zorv in: " << 3;
    }
    void ends()
    {
        QFETCH(int, scene);
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(int, lastEnd);
        std::unique_ptr<RfbScriptServer> server;
        int port = closedPort();
        if (scene >= 0) {
            server = std::make_unique<RfbScriptServer>(RfbScriptServer::Scene(scene));
            port = server->port();
        }
        RfbScreen::Limits limits = ScreenRig::vncLimits();
        limits.name = name;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(port)); };
        rig.screen->state();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), std::size_t(1), 10000);
        QCOMPARE(rig.ends.back().code, code);
        QVERIFY2(rig.ends.back().message.startsWith(message), qPrintable(rig.ends.back().message));
        if (message.endsWith(QLatin1String(": ")))
            QVERIFY(rig.ends.back().message.contains(QLatin1String("too many security failures")));
        QCOMPARE(rig.screen->lastEnd(), lastEnd);
    }

    // VNC authentication against Xvnc: none, the right and a wrong password, and the owner's
    // pacing refusing the try before the answer goes out.
    void signsIn_data()
    {
        QTest::addColumn<QString>("serverPassword");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("paced");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("no password") << QString() << QString() << false << QString() << QString();
        QTest::newRow("right password") << "s3cret!" << "s3cret!" << false << QString() << QString();
        QTest::newRow("wrong password") << "s3cret!" << "guess" << false << "auth_failed"
                                        << "Login rejected - check the username and password";
        QTest::newRow("no saved password") << "s3cret!" << QString() << false << "no_password"
                                           << "No password saved for this device";
        QTest::newRow("pacing says wait") << "s3cret!" << "s3cret!" << true << "slow_down" << "Wait before the next try";
    }
    void signsIn()
    {
        QFETCH(QString, serverPassword);
        QFETCH(QString, password);
        QFETCH(bool, paced);
        QFETCH(QString, code);
        QFETCH(QString, message);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24, serverPassword), qPrintable(xvnc.trouble()));
        ScreenRig rig;
        int checks = 0;
        rig.makeWayIn = [&] {
            RfbScreen::WayIn way = ScreenRig::vncWayIn(xvnc.port(), password);
            way.beforePassword = [&]() -> Result<void> {
                ++checks;
                if (paced)
                    return Error("slow_down", "Wait before the next try");
                return {};
            };
            return Result<RfbScreen::WayIn>(std::move(way));
        };
        if (code.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
            QCOMPARE(checks, serverPassword.isEmpty() ? 0 : 1);
            return;
        }
        rig.screen->state();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), std::size_t(1), 20000);
        QCOMPARE(rig.ends.back(), (End{code, message}));
        QCOMPARE(checks, password.isEmpty() ? 0 : 1);
        QCOMPARE(endOf(rig.screen->state()), (End{code, message}));
    }

    // Typed text and key combinations arrive at the X server as typed, and nothing stays down.
    void typesAtTheXServer_data()
    {
        QTest::addColumn<bool>("usLayout");
        QTest::newRow("keysyms of the characters") << false;
        QTest::newRow("US layout") << true;
    }
    void typesAtTheXServer()
    {
        QFETCH(bool, usLayout);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24), qPrintable(xvnc.trouble()));
        XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));
        RfbScreen::Limits limits = ScreenRig::vncLimits();
        limits.usLayout = usLayout;
        limits.typingBatch = 4; // many batches, each ending with nothing held
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(xvnc.port())); };

        std::optional<Result<void>> typed;
        rig.screen->type(QStringLiteral("Hello, World!"), [] { return true; },
            [&](Result<void> done) { typed = std::move(done); }, true);
        QTRY_VERIFY_WITH_TIMEOUT(typed, 20000);
        QVERIFY(typed->ok());
        QTRY_COMPARE(recorder.text(), QStringLiteral("Hello, World!\n"));
        QVERIFY(!recorder.anyKeyDown());

        const int before = int(recorder.keys().size());
        std::optional<Result<void>> pressed;
        rig.screen->press(QStringLiteral("ControlLeft,AltLeft,Delete"), [] { return true; },
            [&](Result<void> done) { pressed = std::move(done); });
        QTRY_VERIFY(pressed);
        QVERIFY(pressed->ok());
        QTRY_COMPARE(recorder.keys().mid(before),
            (QStringList{"+Control_L", "+Alt_L", "+Delete", "-Delete", "-Alt_L", "-Control_L"}));
        QVERIFY(!recorder.anyKeyDown());
    }

    // Held keys and the pointer from a live: the difference of held sets, positions scaled to
    // the screen's pixels, the live's buttons in X's numbers, a wheel click.
    void keysAndPointerAtTheXServer_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("wheel");
        QTest::addColumn<QStringList>("seen");
        QTest::newRow("left at the far corner") << 1 << 32767 << 32767 << 0 << QStringList{"+1@319,199", "-1@319,199"};
        QTest::newRow("right, beyond the edge") << 2 << 40000 << -5 << 0 << QStringList{"+3@319,0", "-3@319,0"};
        QTest::newRow("middle in the middle") << 4 << 16383 << 16383 << 0 << QStringList{"+2@159,99", "-2@159,99"};
        QTest::newRow("wheel up") << 0 << 100 << 100 << 5 << QStringList{"+4@0,0", "-4@0,0"};
        QTest::newRow("wheel down") << 0 << 100 << 100 << -1 << QStringList{"+5@0,0", "-5@0,0"};
    }
    void keysAndPointerAtTheXServer()
    {
        QFETCH(int, buttons);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, wheel);
        QFETCH(QStringList, seen);
        XvncPeer xvnc;
        QVERIFY2(xvnc.start(320, 200, 24), qPrintable(xvnc.trouble()));
        XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));
        ScreenRig rig;
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(xvnc.port())); };
        std::int64_t epoch = 0;
        rig.screen->whenOpen([&](Result<std::int64_t> answer) { epoch = answer.ok() ? answer.value() : -1; });
        QTRY_VERIFY_WITH_TIMEOUT(epoch != 0, 20000);
        QVERIFY(epoch > 0);

        QVERIFY(rig.screen->sendPointer(std::uint8_t(buttons), x, y, wheel, epoch).ok());
        QVERIFY(rig.screen->sendPointer(0, x, y, 0, epoch).ok());
        QTRY_COMPARE(recorder.buttons(), seen);

        zorv::core::KeysDown keys;
        keys.modifiers = 0x01;
        keys.keys = {0x04};
        QVERIFY(rig.screen->sendKeys(keys, epoch).ok());
        keys.keys = {0x05};
        QVERIFY(rig.screen->sendKeys(keys, epoch).ok());
        QVERIFY(rig.screen->sendKeys({}, epoch).ok());
        QTRY_COMPARE(recorder.keys(), (QStringList{"+Control_L", "+a", "-a", "+b", "-b", "-Control_L"}));
        QVERIFY(!recorder.anyKeyDown());
    }
};

QTEST_GUILESS_MAIN(RfbScreenTest)
#include "tst_rfb_screen.moc"
