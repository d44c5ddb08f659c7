// test-links: x11
#include "core/input/keys_down.h"
#include "core/rfb/rfb_screen.h"
#include "core/wall/console_limits.h"
#include "core/wall/driver_paces.h"
#include "screen_rig.h"
#include "support/counting_relay.h"
#include "support/held_pool.h"
#include "support/port_hold.h"
#include "support/rfb_script_server.h"
#include "support/x_key_recorder.h"
#include "support/xvnc_peer.h"

#include <QTest>

using zorv::base::Error;
using zorv::base::Result;
using zorv::test::CountingRelay;
using zorv::test::HeldPool;
using zorv::test::RfbScriptServer;
using zorv::test::XKeyRecorder;
using zorv::test::XvncPeer;
using End = ScreenRig::End;

Q_DECLARE_METATYPE(zorv::core::ConsolePace)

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
    // Held for the rest of the test program, so that no other process comes to listen on it.
    static zorv::test::PortHold closed;
    return closed.port() ? closed.port() : closed.holdFree();
}

const End givenBackEnd{QString(), QStringLiteral("Nobody looks at the server's screen: its console was given back")};

} // namespace

class RfbScreenTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One Xvnc for the cases that leave it running, and one that asks for a password: a case
    // opens its own connections and X clients on them, and closes them when it ends.
    void initTestCase()
    {
        QVERIFY2(xvnc.start(320, 200, 24), qPrintable(xvnc.trouble()));
        QVERIFY2(lockedXvnc.start(320, 200, 24, QStringLiteral("s3cret!")), qPrintable(lockedXvnc.trouble()));
    }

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

    // Press and type refuse what they cannot send before anything is queued, always on a
    // later turn; a job no longer allowed ends "stopped"; stopTyping ends a job that waits
    // for the console.
    void typingRefusals_data()
    {
        QTest::addColumn<bool>("press");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usLayout");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString vnc = QStringLiteral("the VNC server");
        QTest::newRow("unknown key, named") << true << "ControlLeft,Nope" << vnc << false << true << "invalid"
                                            << "There is no Nope key to send to a VNC server";
        QTest::newRow("unknown key, unnamed") << true << "ControlLeft,Nope" << QString() << false << true << "invalid"
                                              << "The server's console has no Nope key";
        QTest::newRow("malformed") << true << "control left" << vnc << false << true << "invalid" << "Not a valid key combination";
        QTest::newRow("empty text") << false << QString() << vnc << false << true << "invalid" << "Text must be 1 to 2000 characters";
        QTest::newRow("2001 characters") << false << QString(2001, QLatin1Char('a')) << vnc << false << true << "invalid"
                                         << "Text must be 1 to 2000 characters";
        QTest::newRow("a lone carriage return") << false << "x\r\ny\rz" << vnc << false << true << "invalid"
                                                << "Character 4 of the text cannot be typed on a VNC server";
        QTest::newRow("a control character") << false << QStringLiteral("ab\x01") << vnc << false << true << "invalid"
                                             << "Character 3 of the text cannot be typed on a VNC server";
        QTest::newRow("not on a US layout") << false << QStringLiteral("caf\u00e9") << QString() << true << true << "invalid"
                                            << "Character 4 of the text cannot be typed on a US keyboard layout";
        QTest::newRow("no longer allowed") << false << "hello" << vnc << false << false << "stopped"
                                           << "It was not done: whoever asked for it may no longer do that";
        QTest::newRow("stopped while waiting for the console") << false << "hello" << vnc << false << true << "stopped"
                                                               << "It was not done: whoever asked for it may no longer do that";
    }
    void typingRefusals()
    {
        QFETCH(bool, press);
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(bool, usLayout);
        QFETCH(bool, allowed);
        QFETCH(QString, code);
        QFETCH(QString, message);
        RfbScriptServer server(RfbScriptServer::Scene::Silent);
        RfbScreen::Limits limits = ScreenRig::vncLimits();
        limits.name = name;
        limits.usLayout = usLayout;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(server.port())); };
        std::vector<End> answers;
        const auto done = [&](Result<void> result) { answers.push_back(result.ok() ? End{} : endOf(result.error())); };
        if (press)
            rig.screen->press(text, [=] { return allowed; }, done);
        else
            rig.screen->type(text, [=] { return allowed; }, done, false);
        QVERIFY(answers.empty());
        if (QByteArray(QTest::currentDataTag()).startsWith("stopped")) {
            QTRY_COMPARE(server.connections, 1); // the job asked for the console and waits for it
            rig.screen->stopTyping();
            QCOMPARE(answers.size(), std::size_t(1));
        }
        QTRY_COMPARE(answers.size(), std::size_t(1));
        QCOMPARE(answers.front(), (End{code, message}));
        rig.wait(10001); // the removed wait of the job answers nobody
        QCOMPARE(answers.size(), std::size_t(1));
    }

    // whenOpen answers once the settle time after the handshake has passed; a caller still
    // waiting after inputWait hears that the console is not open yet.
    void whenOpenWaits()
    {
        RfbScriptServer server(RfbScriptServer::Scene::Mute);
        RfbScreen::Limits limits = ScreenRig::vncLimits();
        limits.settleDelay = 1500;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(server.port())); };
        std::optional<Result<std::int64_t>> opened;
        rig.screen->whenOpen([&](Result<std::int64_t> answer) { opened = std::move(answer); });
        QTRY_VERIFY(rig.screen->isOpen());
        QTest::qWait(100);
        QVERIFY(!opened);
        rig.wait(1500);
        QTRY_VERIFY(opened);
        QVERIFY(opened->ok() && opened->value() > 0);

        RfbScriptServer silent(RfbScriptServer::Scene::Silent);
        ScreenRig waiting;
        waiting.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(silent.port())); };
        std::optional<Result<std::int64_t>> late;
        waiting.screen->whenOpen([&](Result<std::int64_t> answer) { late = std::move(answer); });
        QTRY_COMPARE(silent.connections, 1);
        waiting.wait(9999);
        QVERIFY(!late);
        waiting.wait(1);
        QTRY_VERIFY(late);
        QCOMPARE(endOf(late->error()), (End{QStringLiteral("no_stream"), QStringLiteral("Waiting for the server's console")}));
    }

    // A server that goes away after the handshake: a session that lasted and had an answered
    // update opens again at once, a shorter one rests; either way the owner hears that the
    // far end ended it without a close message.
    void aServerThatGoesAway_data()
    {
        QTest::addColumn<int>("lasted");
        QTest::addColumn<bool>("rests");
        QTest::newRow("after a session that lasted") << 5000 << false;
        QTest::newRow("after a short session") << 4999 << true;
    }
    void aServerThatGoesAway()
    {
        QFETCH(int, lasted);
        QFETCH(bool, rests);
        XvncPeer leaving;
        QVERIFY2(leaving.start(320, 200, 24), qPrintable(leaving.trouble()));
        ScreenRig rig;
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(leaving.port())); };
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
        rig.wait(lasted);
        leaving.stop();
        QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), std::size_t(1), 10000);
        const End gone{QStringLiteral("dropped"), QStringLiteral("The VNC server: the connection to the server ended")};
        QCOMPARE(rig.ends.back(), gone);
        QCOMPARE(rig.screen->lastEnd(), 2);
        QVERIFY(rig.screen->endedByFarEnd());
        const End connecting{QStringLiteral("no_stream"), QStringLiteral("Connecting to the VNC server")};
        QCOMPARE(endOf(rig.screen->state()), rests ? gone : connecting);
    }

    // A reader that falls behind holds the line and lets it go again: with a backlog of one
    // byte every delivery is held until the reader's turn, and the picture still comes whole.
    void aSlowReaderHoldsTheLine()
    {
        xvnc.draw(0, 0, 320, 200, blocks);
        RfbScreen::Limits limits = ScreenRig::vncLimits();
        limits.readBacklog = 1;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(xvnc.port())); };
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
        QTRY_COMPARE(rig.screen->pictures(), xvnc.grab());
        QVERIFY(rig.ends.empty());
    }

    // The screen keeps its picture as the changes that came, painted only when it is looked
    // at; more changes than the picture holds are let go, and the picture is then the
    // reader's to copy anew: either way it is the server's screen.
    void changesNotLookedAtStillMakeThePicture()
    {
        xvnc.draw(0, 0, 320, 200, blocks);
        ScreenRig rig;
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(xvnc.port())); };
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
        QTRY_COMPARE(rig.screen->pictures(), xvnc.grab());
        for (int round = 1; round <= 8; ++round) {
            // A quarter of the screen each time, in blocks of one colour (which no encoding
            // sends lossily): a change, not the whole picture.
            const int turns = rig.pictureTurns;
            xvnc.draw((round % 2) * 160, (round % 3) * 50, 150, 100, [round](int x, int y, std::uint8_t* rgb) {
                blocks(x + round * 16, y, rgb);
            });
            QTRY_VERIFY_WITH_TIMEOUT(rig.pictureTurns > turns, 10000);
            if (round == 2)
                QCOMPARE(rig.screen->pictures(), xvnc.grab());
        }
        QTRY_COMPARE(rig.screen->pictures(), xvnc.grab());
        QVERIFY(rig.ends.empty());
    }

    // A real Xvnc: the screen opens, shows its picture, answers input and snapshots, stays
    // while it is asked for, and is given back once nobody asked for longer than 60 s.
    void opensShowsAndIsGivenBack()
    {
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
        QVERIFY(!rig.screen->endedByFarEnd());
        QCOMPARE(rig.screen->pictures().width, 0);
        QCOMPARE(endOf(rig.screen->trouble(epoch)),
            (End{QStringLiteral("dropped"), QStringLiteral("The server's console was given back")}));
        QVERIFY(!rig.screen->sendKeys({}, epoch).ok());

        // A give-back is no failure: the next ask opens again once the old line is gone.
        QTRY_VERIFY((rig.screen->state(), rig.asked == 2));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
    }

    // Xvnc answers incremental requests only when the screen changes: an unanswered request
    // brings one 1x1 probe after probeAfter, which Xvnc answers, and the session goes on; the
    // answer leaves the still screen's pixel as it was, so the picture is not told again (a
    // card's kept picture stands, not made anew after every probe).
    void anUnansweredRequestIsProbed()
    {
        RfbScreen::Limits limits = ScreenRig::vncLimits();
        limits.probeAfter = 25000;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(xvnc.port())); };
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
        QTest::qWait(400); // the incremental request after the first picture goes out
        const int turns = rig.pictureTurns;
        rig.wait(25001);
        QTest::qWait(300); // Xvnc's answer to the probe comes on the line meanwhile
        // Unanswered, the probe would end the session once probeAnswer is over.
        rig.wait(30000);
        rig.wait(30001);
        QVERIFY(rig.ends.empty());
        QCOMPARE(rig.pictureTurns, turns);
    }

    // What the server sent and this program could not read yet (its reader waiting for the
    // thread pool, as on a loaded machine) is no silence of the server's: neither the probe
    // nor its time-out come while the answer waits at the reader, and the session goes on.
    void anAnswerWaitingAtTheReaderIsNoSilence()
    {
        CountingRelay relay(xvnc.port());
        ScreenRig rig;
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(relay.port())); };
        QTRY_VERIFY_WITH_TIMEOUT(!rig.screen->state(), 20000);
        QTest::qWait(400); // the incremental request after the first picture goes out
        const int turns = rig.pictureTurns;
        {
            HeldPool held;
            // A card picture asked of the reader waits for the pool, and the answer behind it:
            // the line thread reads on, but decodes nothing while a job waits.
            rig.screen->watch(480, [](Result<QByteArray>) {});
            const qint64 before = relay.fromServer;
            xvnc.draw(40, 40, 60, 50, [](int, int, std::uint8_t* rgb) {
                rgb[0] = 10;
                rgb[1] = 200;
                rgb[2] = 120;
            });
            QTRY_VERIFY(relay.fromServer > before);
            QTest::qWait(300); // the answer reaches the screen's line and its reader
            rig.wait(60001);
            rig.wait(60001);
            rig.wait(8001);
            QVERIFY2(rig.ends.empty(), rig.ends.empty() ? "" : qPrintable(rig.ends.front().message));
        }
        QTRY_VERIFY(rig.pictureTurns > turns);
        QTRY_COMPARE((rig.screen->state(), rig.screen->pictures()), xvnc.grab());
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
        QVERIFY(!rig.screen->endedByFarEnd());
        if (RfbScriptServer::Scene(scene) == RfbScriptServer::Scene::Mute) {
            QCOMPARE(server.requests.size(), 3);
            QCOMPARE(server.requests.last(), QByteArray("\x03\x00\x00\x00\x00\x00\x00\x01\x00\x01", 10));
        }
        // A time-out is a failure: the screen rests.
        QCOMPARE(endOf(rig.screen->state()), (End{code, message}));
    }

    // A server that goes mute with the connection open (its process stopped) is said not to
    // answer about as soon as a KVM that was cut: a probe after 8 s of silence, 5 s for its
    // answer. Every console over RFB is held to it: a VNC server's, a guest's, a controller's.
    void aMuteServerIsSaidWithinItsLimit_data()
    {
        QTest::addColumn<zorv::core::ConsolePace>("pace");
        QTest::addColumn<QString>("message");
        QTest::newRow("a VNC server") << zorv::core::ConsolePace::forVnc()
                                      << "The VNC server: the server does not answer requests";
        QTest::newRow("a Proxmox guest") << zorv::core::ConsolePace::forProxmox()
                                         << "The server's console does not answer requests";
        QTest::newRow("a controller's server") << zorv::core::ConsolePace{}
                                               << "The server's console does not answer requests";
    }
    void aMuteServerIsSaidWithinItsLimit()
    {
        QFETCH(zorv::core::ConsolePace, pace);
        QFETCH(QString, message);
        RfbScriptServer server{RfbScriptServer::Scene::Mute};
        RfbScreen::Limits limits = zorv::core::rfbLimitsOf(pace);
        limits.watchInterval = 10;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] {
            RfbScreen::WayIn way = ScreenRig::vncWayIn(server.port());
            return Result<RfbScreen::WayIn>(std::move(way));
        };
        rig.screen->state();
        QTRY_VERIFY(rig.screen->isOpen());
        QTRY_COMPARE(server.requests.size(), 2); // the first, answered, and the next
        QTest::qWait(50);
        // Silence alone is no fault: a still desktop sends nothing either.
        rig.wait(8000);
        QCOMPARE(server.requests.size(), 2);
        // Past the limit the server is asked for one pixel, which it must answer.
        rig.wait(1);
        QTRY_COMPARE(server.requests.size(), 3);
        QCOMPARE(server.requests.last(), QByteArray("\x03\x00\x00\x00\x00\x00\x00\x01\x00\x01", 10));
        rig.wait(5000);
        QVERIFY2(rig.ends.empty(), rig.ends.empty() ? "" : qPrintable(rig.ends.front().message));
        rig.wait(1);
        QTRY_COMPARE(rig.ends.size(), std::size_t(1));
        QCOMPARE(rig.ends.back(), (End{QStringLiteral("timeout"), message}));
        // Tried again, it stays said so until a session opens.
        QCOMPARE(endOf(rig.screen->troubleWhileTrying()), End{});
        rig.clock += 60000;
        QVERIFY(rig.screen->state());
        QVERIFY(!rig.screen->restingTrouble());
        QCOMPARE(endOf(rig.screen->troubleWhileTrying()), (End{QStringLiteral("timeout"), message}));
    }

    // A server that goes mute again after a session that lasted rests as after its first
    // failure, however often it went mute before: each session that showed ends the row.
    void aMuteAfterALastingSessionRestsAsTheFirst()
    {
        RfbScriptServer server{RfbScriptServer::Scene::Mute};
        RfbScreen::Limits limits = zorv::core::rfbLimitsOf(zorv::core::ConsolePace::forVnc());
        limits.watchInterval = 10;
        limits.sessionLasted = 1000;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(server.port())); };
        for (int round = 1; round <= 3; ++round) {
            rig.screen->state();
            QTRY_VERIFY(rig.screen->isOpen());
            QTRY_COMPARE(server.requests.size(), 2 * round + (round - 1)); // each session's two, and the probes before
            QTest::qWait(50);
            rig.wait(8001);
            rig.wait(5001);
            QTRY_COMPARE(rig.ends.size(), std::size_t(round));
            QCOMPARE(rig.ends.back().code, QStringLiteral("timeout"));
            rig.clock += limits.failureWaits[0] - 1;
            QVERIFY2(rig.screen->restingTrouble(), qPrintable(QStringLiteral("round %1").arg(round)));
            rig.clock += 1;
            QVERIFY2(!rig.screen->restingTrouble(), qPrintable(QStringLiteral("round %1").arg(round)));
        }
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
        QCOMPARE(rig.screen->endedByFarEnd(), lastEnd == 2);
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
        XvncPeer& server = serverPassword.isEmpty() ? xvnc : lockedXvnc;
        QVERIFY(serverPassword.isEmpty() || serverPassword == QStringLiteral("s3cret!"));
        ScreenRig rig;
        int checks = 0;
        rig.makeWayIn = [&] {
            RfbScreen::WayIn way = ScreenRig::vncWayIn(server.port(), password);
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

    // The caller's check between batches may stop the typing or let the screen go: the job
    // ends once, and no key stays down at the server.
    void aCheckThatEndsTheTyping_data()
    {
        QTest::addColumn<bool>("deletes");
        QTest::newRow("stops the typing") << false;
        QTest::newRow("lets the screen go") << true;
    }
    void aCheckThatEndsTheTyping()
    {
        QFETCH(bool, deletes);
        XKeyRecorder recorder;
        QVERIFY(recorder.open(xvnc.display()));
        RfbScreen::Limits limits = ScreenRig::vncLimits();
        limits.typingBatch = 4;
        ScreenRig rig(limits);
        rig.makeWayIn = [&] { return Result<RfbScreen::WayIn>(ScreenRig::vncWayIn(xvnc.port())); };
        int checks = 0;
        std::vector<End> answers;
        rig.screen->type(QStringLiteral("abcdefghijklmnop"), [&] {
            if (++checks == 3) {
                if (deletes)
                    rig.screen.reset();
                else
                    rig.screen->stopTyping();
            }
            return true;
        }, [&](Result<void> done) { answers.push_back(done.ok() ? End{} : endOf(done.error())); }, false);
        QTRY_VERIFY_WITH_TIMEOUT(checks >= 3, 20000);
        QTest::qWait(200);
        QCOMPARE(checks, 3);
        if (deletes) {
            QVERIFY(answers.empty()); // a screen let go without leave answers nobody
        } else {
            QCOMPARE(answers, (std::vector<End>{{QStringLiteral("stopped"),
                                  QStringLiteral("It was not done: whoever asked for it may no longer do that")}}));
        }
        QTRY_COMPARE(recorder.text(), QStringLiteral("ab"));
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

private:
    XvncPeer xvnc;
    XvncPeer lockedXvnc;
};

QTEST_GUILESS_MAIN(RfbScreenTest)
#include "tst_rfb_screen.moc"
