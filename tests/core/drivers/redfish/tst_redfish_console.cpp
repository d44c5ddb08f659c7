// test-links: x11
// A Redfish server's screen through its controller, against the fake controller of
// tests/peers/bmc/redfish_peer.py: on an OpenBMC controller RFB inside its "/kvm/0" WebSocket
// from a real Xvnc, elsewhere the controller's own web console (the fake of
// tests/peers/bmc/bmc_console_peer.py) behind its web page's sign-in and pass; and what is sent
// when the server answering is not the card's, or the web page refuses the password.
#include "core/actions/action.h"
#include "core/bmc/console_seats.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/live.h"
#include "core/wall/wall_records.h"

#include "support/one_answer.h"
#include "support/redfish_fake.h"
#include "support/xvnc_peer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using zorv::core::Action;
using zorv::core::ConsoleSeats;
using zorv::core::Done;
using zorv::core::Live;
using zorv::core::OwnLive;
using zorv::core::RedfishDevice;
using zorv::core::RedfishPace;
using zorv::core::SignInPacing;
using zorv::core::Status;
using zorv::test::TestPeer;
using zorv::test::XvncPeer;
using zorv::test::consolesOfRedfish;
using zorv::test::pokeRedfish;
using zorv::test::seenByRedfish;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");

} // namespace

class TestRedfishConsole : public QObject {
    Q_OBJECT

    TestPeer controller;
    TestPeer webConsole;
    XvncPeer xvnc;
    QTemporaryDir folder;
    RedfishPace pace;

    // The controller over a real Xvnc, its console announced as OpenBMC's.
    bool startOpenBmc()
    {
        if (!xvnc.start(320, 200, 24)) {
            qWarning() << xvnc.trouble();
            return false;
        }
        xvnc.draw(0, 0, 320, 200, [](int x, int, std::uint8_t* rgb) {
            rgb[0] = x < 160 ? 255 : 0;
            rgb[1] = 0;
            rgb[2] = x < 160 ? 0 : 255;
        });
        return zorv::test::startRedfish(controller, controllerUuid,
                                        {QStringLiteral("--openbmc"), QStringLiteral("--vnc-port"), QString::number(xvnc.port())});
    }

    // The controller with the vendor web page, before the fake web console that shows one frame.
    bool startWebConsole()
    {
        return zorv::test::startRedfishWebConsole(controller, webConsole, folder.path(), controllerUuid, 64, 48);
    }

    // What the fake web console recorded, one object a line.
    QList<QJsonObject> consoleRecords() const
    {
        QList<QJsonObject> all;
        QFile file(folder.filePath("record.jsonl"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    all.append(QJsonDocument::fromJson(line).object());
            }
        }
        return all;
    }

    // The card of the controller's first server; with `numbered` false, one that keeps no number.
    std::unique_ptr<RedfishDevice> device(bool numbered = true)
    {
        RedfishDevice::Where where{controller.url(QStringLiteral("https")), QStringLiteral("admin"), true,
                                   zorv::test::certificatePin(QStringLiteral("self-plain")),
                                   numbered ? zorv::test::cardOfFirstRedfishServer(controllerUuid) : QString(), {}, false};
        return std::make_unique<RedfishDevice>(where, QStringLiteral("test"), pace);
    }

    static Status lookAt(RedfishDevice& device)
    {
        QSignalSpy looked(&device, &RedfishDevice::looked);
        device.look();
        [&] { QVERIFY(looked.wait(30000)); }();
        return device.status();
    }

    // A viewer's first picture, or the words it was closed with or the card gives for its screen.
    static QString firstPictureOf(RedfishDevice& device, OwnLive& own)
    {
        std::unique_ptr<Live> viewer = own.openHandle(Live::Need{640, 30});
        QSignalSpy pictures(viewer.get(), &Live::pictureCame);
        QSignalSpy closed(viewer.get(), &Live::closed);
        const auto why = [&device] {
            const Status now = device.status();
            return now.server ? now.server->no_screen : QString();
        };
        if (!QTest::qWaitFor([&] { return !pictures.isEmpty() || !closed.isEmpty() || !why().isEmpty(); }, 30000))
            return QStringLiteral("nothing came");
        if (!closed.isEmpty())
            return closed.at(0).at(0).toString() + u": " + closed.at(0).at(1).toString();
        if (pictures.isEmpty())
            return u"no_picture: " + why();
        return QStringLiteral("a picture");
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(folder.isValid());
        pace = RedfishPace();
        pace.pacing = std::make_shared<SignInPacing>(64, nullptr);
        pace.consoleSeats = ConsoleSeats::make();
        pace.consoleCheckPause = 50;
    }
    void cleanup()
    {
        controller.stop();
        webConsole.stop();
        xvnc.stop();
    }

    // An OpenBMC controller's console: RFB inside its "/kvm/0" WebSocket under the session's
    // token, shared by the card's status and the viewers.
    void theOpenBmcConsoleShowsTheServersScreen()
    {
        QVERIFY(startOpenBmc());
        auto server = device();
        const Status looked = lookAt(*server);
        QVERIFY(looked.screen);
        QVERIFY(looked.can && looked.can->contains(QStringLiteral("live")) && looked.can->contains(QStringLiteral("control")));
        const std::unique_ptr<OwnLive> own = server->makeLive();
        QCOMPARE(firstPictureOf(*server, *own), QStringLiteral("a picture"));
        QCOMPARE(server->status().video.width, 320);
        QCOMPARE(consolesOfRedfish(controller), QStringList{"/kvm/0"});
        QVERIFY(!seenByRedfish(controller).contains(QStringLiteral("POST /api/session")));
    }

    // The server's console goes away under a viewer: the viewer is told why, as the card is,
    // rather than left with its last picture.
    void aViewerIsToldWhenTheConsoleGoes()
    {
        QVERIFY(startOpenBmc());
        auto server = device();
        QVERIFY(lookAt(*server).screen);
        const std::unique_ptr<OwnLive> own = server->makeLive();
        std::unique_ptr<Live> viewer = own->openHandle(Live::Need{640, 30});
        QSignalSpy pictures(viewer.get(), &Live::pictureCame);
        QSignalSpy closed(viewer.get(), &Live::closed);
        QVERIFY(pictures.wait(30000));
        xvnc.drop();
        QVERIFY(closed.wait(20000));
        QCOMPARE(closed.first().at(0).toString(), QStringLiteral("dropped"));
        const Status now = server->status();
        QVERIFY(now.server);
        QCOMPARE(closed.first().at(1).toString(), now.server->no_screen);
    }

    // Any other controller's console: its web page signed in to, the pass asked with the web
    // session, the console opened with its cookie, and the web session given back at the end;
    // also with a controller that closes the connection after its service root or after every
    // answer, where the password and the pass go on a connection held to the certificate under
    // which the controller gave its number twice.
    void theWebConsoleShowsTheServersScreen_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("rootsBeforeThePassword"); // service roots read since the console's probe
        QTest::newRow("kept alive") << QString() << 1;
        QTest::newRow("root closes") << QStringLiteral("/control/root-closes/on") << 2;
        QTest::newRow("HTTP/1.0") << QStringLiteral("/control/closes/on") << 2;
    }
    void theWebConsoleShowsTheServersScreen()
    {
        QFETCH(QString, mode);
        QFETCH(int, rootsBeforeThePassword);
        QVERIFY(startWebConsole());
        if (!mode.isEmpty())
            pokeRedfish(controller, mode);
        auto server = device();
        QVERIFY(lookAt(*server).screen);
        {
            const std::unique_ptr<OwnLive> own = server->makeLive();
            QCOMPARE(firstPictureOf(*server, *own), QStringLiteral("a picture"));
            QCOMPARE(server->status().video.width, 64);
        }
        const QStringList seen = seenByRedfish(controller);
        QCOMPARE(seen.count(QStringLiteral("POST /api/session")), 1);
        QCOMPARE(seen.count(QStringLiteral("GET /api/kvm/token")), 2); // whether there is a console, then the pass
        const QStringList beforeThePassword =
            seen.mid(seen.indexOf(QStringLiteral("GET /api/kvm/token")),
                     seen.indexOf(QStringLiteral("POST /api/session")) - seen.indexOf(QStringLiteral("GET /api/kvm/token")));
        QCOMPARE(beforeThePassword.count(QStringLiteral("GET /redfish/v1/")), rootsBeforeThePassword);
        QVERIFY(seen.contains(QStringLiteral("GET /api/configuration/project")));
        QCOMPARE(consolesOfRedfish(controller), QStringList{"/kvm"});
        const QJsonObject opened = consoleRecords().value(0);
        QVERIFY2(opened.value("cookie").toString().startsWith(u"QSESSIONID="), qPrintable(opened.value("cookie").toString()));
        QCOMPARE(zorv::test::webSessionsOfRedfish(controller), 1);
        server.reset();
        QTRY_COMPARE_WITH_TIMEOUT(zorv::test::webSessionsOfRedfish(controller), 0, 20000);
    }

    // A live asked for while the first look still waits for the controller's own resource:
    // the console reads that resource itself instead of failing "Waiting for the controller to
    // say what it is", which rested it half a minute before it opened.
    void aLiveAskedBeforeTheControllerIsKnownOpensWithoutAWait()
    {
        QVERIFY(startWebConsole());
        pokeRedfish(controller, QStringLiteral("/control/slow/redfish/v1/Managers/1"));
        auto server = device();
        server->look();
        const std::unique_ptr<OwnLive> own = server->makeLive();
        std::unique_ptr<Live> viewer = own->openHandle(Live::Need{640, 30});
        QSignalSpy pictures(viewer.get(), &Live::pictureCame);
        QSignalSpy closed(viewer.get(), &Live::closed);
        QVERIFY2(QTest::qWaitFor([&] { return !pictures.isEmpty() || !closed.isEmpty(); }, 20000),
                 qPrintable(server->status().server ? server->status().server->no_screen : QString()));
        QVERIFY(closed.isEmpty());
        QCOMPARE(consolesOfRedfish(controller), QStringList{"/kvm"});
    }

    // A device let go of while its web page's sign-in is out: the session that the late answer
    // brings is given back.
    void aSignInAnsweredAfterTheDeviceWentGivesItsSessionBack()
    {
        QVERIFY(startWebConsole());
        pokeRedfish(controller, QStringLiteral("/control/slow/api/session"));
        auto server = device();
        QVERIFY(lookAt(*server).screen);
        const std::unique_ptr<OwnLive> own = server->makeLive();
        std::unique_ptr<Live> viewer = own->openHandle(Live::Need{640, 30});
        QTRY_VERIFY_WITH_TIMEOUT(seenByRedfish(controller).contains(QStringLiteral("POST /api/session")), 20000);
        viewer.reset();
        server.reset();
        QTRY_VERIFY_WITH_TIMEOUT(seenByRedfish(controller).contains(QStringLiteral("DELETE /api/session")), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(zorv::test::webSessionsOfRedfish(controller), 0, 5000);
        QCOMPARE(consolesOfRedfish(controller), QStringList());
    }

    // Keys and text go to the server's screen through the console the viewers share; the
    // keyboard's Power key is refused unsent.
    void keysAndTextGoThroughTheConsole()
    {
        QVERIFY(startWebConsole());
        auto server = device();
        QVERIFY(lookAt(*server).screen);
        const auto act = [&server](const Action& action) {
            const auto done = zorv::test::oneAnswer<Done>([&](auto answer) { server->act(action, std::move(answer)); }, 30000);
            return done.ok() ? QStringLiteral("done") : zorv::test::failure(done.error());
        };
        QCOMPARE(act(Action::keys(QStringLiteral("ControlLeft,Power"))),
                 QStringLiteral("invalid: The keyboard's Power key is not sent. A machine's power is under Power."));
        QCOMPARE(act(Action::text(QStringLiteral("ab"), false)), QStringLiteral("done"));
        QCOMPARE(act(Action(QStringLiteral("ctrl_alt_del"))), QStringLiteral("done"));
        // Keyboard reports: a, b and Ctrl+Alt+Del, each pressed and let go.
        QList<QString> reports;
        for (const QJsonObject& record : consoleRecords()) {
            if (record.value("type").toInt() == 1 && record.value("usb").toObject().value("interface").toInt() == 0)
                reports << record.value("usb").toObject().value("report").toString();
        }
        QVERIFY2(reports.contains(QStringLiteral("0000040000000000")) && reports.contains(QStringLiteral("0000050000000000"))
                     && reports.contains(QStringLiteral("05004c0000000000")),
                 qPrintable(reports.join(u' ')));
    }

    // Neither the console's line nor the web page's password goes to a server that is not
    // the card's, nor does a console open when the web page refuses the password.
    void nothingGoesWhereItMayNot_data()
    {
        QTest::addColumn<bool>("openBmc");
        QTest::addColumn<QString>("poke");
        QTest::addColumn<QString>("closed"); // its beginning
        QTest::addColumn<int>("signIns");
        const QString otherServer = QStringLiteral("/control/system-uuid/1/4c4c4544-0042-3010-8000-0000000000ff");
        QTest::newRow("rfb, another server") << true << otherServer << "another_machine: " << 0;
        QTest::newRow("web, another server") << false << otherServer << "another_machine: " << 0;
        QTest::newRow("web, another controller")
            << false << QStringLiteral("/control/uuid/8f2a4b1c-0000-4000-8000-0000000b0cff") << "another_machine: " << 0;
        QTest::newRow("web, every connection closed, another controller on the next")
            << false
            << QStringLiteral("/control/root-closes/on /control/next-uuid/8f2a4b1c-0000-4000-8000-0000000b0cff")
            << "another_machine: " << 0;
        QTest::newRow("web, password refused") << false << QStringLiteral("/control/web-refuses")
                                               << "no_picture: The controller's web page did not sign this user in (HTTP 401)" << 1;
    }
    // A controller that closes every connection, gives no number for itself and then one on the
    // connection after the first is not sent the password, though the card keeps no number of it
    // to hold it to.
    void aControllerOfAnotherNumberOnItsNextConnectionIsNotSignedIn()
    {
        QVERIFY(startWebConsole());
        pokeRedfish(controller, QStringLiteral("/control/uuid/none"));
        auto server = device(false);
        QVERIFY(lookAt(*server).screen);
        pokeRedfish(controller, QStringLiteral("/control/root-closes/on"));
        pokeRedfish(controller, QStringLiteral("/control/next-uuid/8f2a4b1c-0000-4000-8000-0000000b0cff"));
        const std::unique_ptr<OwnLive> own = server->makeLive();
        const QString outcome = firstPictureOf(*server, *own);
        QVERIFY2(outcome.startsWith(u"no_picture: The controller gave another number for itself"), qPrintable(outcome));
        QCOMPARE(seenByRedfish(controller).count(QStringLiteral("POST /api/session")), 0);
        QCOMPARE(consolesOfRedfish(controller), QStringList());
    }
    void nothingGoesWhereItMayNot()
    {
        QFETCH(bool, openBmc);
        QFETCH(QString, poke);
        QFETCH(QString, closed);
        QFETCH(int, signIns);
        QVERIFY(openBmc ? startOpenBmc() : startWebConsole());
        auto server = device();
        QVERIFY(lookAt(*server).screen);
        for (const QString& one : poke.split(u' '))
            pokeRedfish(controller, one);
        const std::unique_ptr<OwnLive> own = server->makeLive();
        const QString outcome = firstPictureOf(*server, *own);
        QVERIFY2(outcome.startsWith(closed), qPrintable(outcome));
        QCOMPARE(consolesOfRedfish(controller), QStringList());
        QCOMPARE(seenByRedfish(controller).count(QStringLiteral("POST /api/session")), signIns);
        QCOMPARE(zorv::test::webSessionsOfRedfish(controller), 0);
    }
};

QTEST_GUILESS_MAIN(TestRedfishConsole)
#include "tst_redfish_console.moc"
