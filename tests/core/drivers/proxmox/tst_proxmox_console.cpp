// test-links: x11
// A Proxmox guest's console against the fake Proxmox host, whose "vncwebsocket" is bridged to a
// real Xvnc: the ticket of "vncproxy", the RFB session inside the WebSocket with the ticket's
// password, keys that reach the X server, and every refusal before anything is asked.
#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_console.h"
#include "core/drivers/proxmox/proxmox_console_ticket.h"
#include "core/wall/wall_records.h"
#include "support/one_answer.h"
#include "support/proxmox_fake.h"
#include "support/proxmox_guest_rig.h"
#include "support/x_key_recorder.h"
#include "support/xvnc_peer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::core;
using zorv::test::ProxmoxFake;
using zorv::test::ProxmoxGuestRig;

namespace {

QJsonObject ticketAnswer(const QJsonValue& port, const QString& ticket, const QString& password)
{
    return QJsonObject{{"port", port}, {"ticket", ticket}, {"password", password}};
}

QString said(const base::Result<Done>& result)
{
    return result ? QStringLiteral("done") : test::failure(result.error());
}

} // namespace

class TestProxmoxConsole : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ticketRead_data();
    void ticketRead();
    void throughTheNodeToTheScreen();
    void refusedBeforeAnythingIsAsked_data();
    void refusedBeforeAnythingIsAsked();
    void aConsoleThatDoesNotLetIn();
    void endedAndGone();
    void aViewerIsToldWhenTheConsoleGoes();
    void aGuestStoppedBeforeItsConsoleOpens();

private:
    std::unique_ptr<ProxmoxGuestRig> guest(qint64 vmid = 100);
    QStringList requestsSince(qsizetype before);

    test::XvncPeer xvnc;
    ProxmoxFake fake;
    ProxmoxPace paces;
};

void TestProxmoxConsole::initTestCase()
{
    QVERIFY2(xvnc.start(320, 200, 24, QStringLiteral("tk-pass1")), qPrintable(xvnc.trouble()));
    QVERIFY2(fake.startWithConsole(xvnc.port(), QStringLiteral("tk-pass1")), qPrintable(fake.trouble()));
    paces.pacing = std::make_shared<SignInPacing>(8192, std::function<qint64()>());
}

std::unique_ptr<ProxmoxGuestRig> TestProxmoxConsole::guest(qint64 vmid)
{
    return std::make_unique<ProxmoxGuestRig>(fake.url(), fake.pin(), QStringLiteral("pve1"), vmid, paces);
}

QStringList TestProxmoxConsole::requestsSince(qsizetype before)
{
    QStringList seen;
    for (const auto& [request, token] : fake.requestsSeen().mid(before))
        seen.append(request + u' ' + token);
    return seen;
}

void TestProxmoxConsole::ticketRead_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("outcome"); // the port, or the failure

    const QString ticket = QStringLiteral("PVEVNC:6650A1B2::abc+/=def0123456");
    const QString noPort = QStringLiteral("bad_response: Proxmox handed out a console without a port");
    const QString noTicket = QStringLiteral("bad_response: Proxmox handed out a console without a ticket and its password");
    QTest::newRow("port as a string") << ticketAnswer("5900", ticket, "pw") << "5900";
    QTest::newRow("port as a number") << ticketAnswer(5900, ticket, "pw") << "5900";
    QTest::newRow("five digits with a leading zero") << ticketAnswer("05900", ticket, "pw") << "5900";
    QTest::newRow("one digit") << ticketAnswer("8", ticket, "pw") << "8";
    QTest::newRow("an empty port") << ticketAnswer("", ticket, "pw") << noPort;
    QTest::newRow("six digits") << ticketAnswer("590000", ticket, "pw") << noPort;
    QTest::newRow("a letter in it") << ticketAnswer("59a0", ticket, "pw") << noPort;
    QTest::newRow("the number 0") << ticketAnswer(0, ticket, "pw") << noPort;
    QTest::newRow("the number 65536") << ticketAnswer(65536, ticket, "pw") << noPort;
    QTest::newRow("a fraction") << ticketAnswer(5900.5, ticket, "pw") << noPort;
    QTest::newRow("no port at all") << QJsonObject{{"ticket", ticket}, {"password", "pw"}} << noPort;
    QTest::newRow("a ticket of 15") << ticketAnswer("5900", QString(15, u'x'), "pw") << noTicket;
    QTest::newRow("a ticket of 16") << ticketAnswer("5900", QString(16, u'x'), "pw") << "5900";
    QTest::newRow("a ticket of 1024") << ticketAnswer("5900", QString(1024, u'x'), "pw") << "5900";
    QTest::newRow("a ticket with a blank") << ticketAnswer("5900", u"PVEVNC:6650A1B2 abcdef01"_qs, "pw") << noTicket;
    QTest::newRow("a password of 64") << ticketAnswer("5900", ticket, QString(64, u'p')) << "5900";
    QTest::newRow("a password of 65") << ticketAnswer("5900", ticket, QString(65, u'p')) << noTicket;
    // Without a password of its own the ticket is the console's password (hosts before qemu-server
    // 9.1.7 asked without generate-password, and those that do not know it).
    QTest::newRow("no password") << QJsonObject{{"port", "5900"}, {"ticket", ticket}} << "5900";
    QTest::newRow("an empty password") << ticketAnswer("5900", ticket, "") << "5900";
    QTest::newRow("a password of another type") << QJsonObject{{"port", "5900"}, {"ticket", ticket}, {"password", 12}}
                                                << "5900";
    QTest::newRow("a password with a blank") << ticketAnswer("5900", ticket, "pass word") << noTicket;
}

void TestProxmoxConsole::ticketRead()
{
    QFETCH(QJsonObject, data);
    QFETCH(QString, outcome);
    const base::Result<proxmox::ConsoleTicket> read = proxmox::readConsoleTicket(data);
    QCOMPARE(read ? QString::number(read->port) : test::failure(read.error()), outcome);
    if (read) {
        const QString given = data.value("password").toString();
        QCOMPARE(read->password.view(), given.isEmpty() ? data.value("ticket").toString() : given);
        // The ticket travels percent-encoded in the WebSocket's address.
        const QByteArray path = proxmox::consolePath(QStringLiteral("pve2"), 104, *read);
        const QByteArray lead = "/api2/json/nodes/pve2/qemu/104/vncwebsocket?port=" + QByteArray::number(read->port)
                                + "&vncticket=";
        QVERIFY(path.startsWith(lead));
        QCOMPARE(QByteArray::fromPercentEncoding(path.mid(path.indexOf("vncticket=") + 10)),
                 read->ticket.toUtf8());
        if (read->ticket.contains(u'+'))
            QVERIFY(path.endsWith("abc%2B%2F%3Ddef0123456"));
    }
}

void TestProxmoxConsole::throughTheNodeToTheScreen()
{
    test::XKeyRecorder recorder;
    QVERIFY(recorder.open(xvnc.display()));
    const auto before = fake.requestsSeen().size();
    const auto rig = guest();
    ProxmoxConsole console(*rig, paces);

    std::unique_ptr<OwnLive> shared = console.makeLive();
    std::unique_ptr<Live> live = shared->openHandle(Live::Need{320, 30});
    QSignalSpy pictures(live.get(), &Live::pictureCame);
    QSignalSpy closed(live.get(), &Live::closed);
    QVERIFY(pictures.wait(20000));
    QVERIFY(closed.isEmpty());

    // The status, the settings of the identity check, the ticket, then the console with it.
    const QStringList seen = requestsSince(before);
    QCOMPARE(seen.mid(0, 5), (QStringList{"GET /api2/json/version none", "GET /api2/json/version good",
                                          "GET /api2/json/nodes/pve1/qemu/100/status/current good",
                                          "GET /api2/json/nodes/pve1/qemu/100/config good",
                                          "POST /api2/json/nodes/pve1/qemu/100/vncproxy good"}));
    QVERIFY2(seen.value(5).startsWith(u"GET /api2/json/nodes/pve1/qemu/100/vncwebsocket?port=59"), qPrintable(seen.value(5)));
    QVERIFY(seen.value(5).contains(u"&vncticket=PVEVNC%3A"));
    QVERIFY(seen.value(5).endsWith(u" good"));
    QCOMPARE(fake.ask(QStringLiteral("consoles")).value("opened").toInt(), 1);
    QCOMPARE(rig->seen.size(), 1);
    QCOMPARE(rig->seen.first().running, std::optional<bool>(true));
    QVERIFY(console.mayOffer());

    // A snapshot from the open console, packed; asked again with no picture between, the same.
    const auto snapshot = test::oneAnswer<Snapshot>([&](auto answer) { console.askSnapshot(300, answer); }, 10000);
    QVERIFY(snapshot.ok());
    QVERIFY(snapshot->picture.startsWith("ZRSC"));
    QVERIFY(snapshot->signal && !snapshot->still);

    // Typed text and a key combination reach the X server behind the console.
    const auto typed = test::oneAnswer<Done>([&](auto answer) { console.type(Action::text(u"Hello, guest"_qs, true), answer); },
                                             20000);
    QCOMPARE(said(typed), QStringLiteral("done"));
    QTRY_COMPARE(recorder.text(), QStringLiteral("Hello, guest\n"));
    const auto pressed = test::oneAnswer<Done>([&](auto answer) { console.type(Action(u"ctrl_alt_del"_qs), answer); }, 20000);
    QCOMPARE(said(pressed), QStringLiteral("done"));
    QTRY_VERIFY(recorder.keys().join(u' ').endsWith(u"+Control_L +Alt_L +Delete -Delete -Alt_L -Control_L"));
    QVERIFY(!recorder.anyKeyDown());

    // Control goes through the wall's check.
    console.setWallCheck([] { return std::optional<base::Error>(base::Error("busy", "A mount is under way")); });
    QSignalSpy control(live.get(), &Live::controlChanged);
    live->askControl(true);
    QVERIFY(control.wait(10000));
    QCOMPARE(control.first().at(0).toBool(), false);
    QCOMPARE(control.first().at(1).toString(), QStringLiteral("busy"));
    QVERIFY(!shared->holdsControl());
    console.setWallCheck({});
    live->askControl(true);
    QTRY_VERIFY(live->hasControl());
    QVERIFY(shared->holdsControl());
}

void TestProxmoxConsole::refusedBeforeAnythingIsAsked_data()
{
    QTest::addColumn<QString>("state");     // "stopped", "another", "offline", "unlooked"
    QTest::addColumn<QString>("live");      // what the live closes with; empty: none is asked
    QTest::addColumn<QString>("snapshot");
    QTest::addColumn<QString>("keys");      // the keys of a "keys" action
    QTest::addColumn<QString>("typed");     // what typing them answers; empty: they go to the console

    const QString stopped = QStringLiteral("no_picture: The guest is stopped");
    const QString another = QStringLiteral("another_machine: Another virtual machine has the guest's number");
    const QString power = QStringLiteral("invalid: The keyboard's Power key is not sent. A machine's power is under Power.");
    QTest::newRow("seen stopped") << "stopped" << stopped << stopped << "ControlLeft" << stopped;
    QTest::newRow("another machine has its number") << "another" << another << another << "KeyA" << another;
    QTest::newRow("its last look failed") << "offline" << "unreachable: Device is unreachable"
                                          << "unreachable: Device is unreachable" << "KeyA"
                                          << "unreachable: Device is unreachable";
    QTest::newRow("the Power key") << "running" << QString() << QString() << "ControlLeft,Power" << power;
    QTest::newRow("Power alone") << "running" << QString() << QString() << "Power" << power;
    QTest::newRow("before the first look") << "unlooked" << QString() << "no_stream: Looking at the guest"
                                           << "ControlLeft,Power" << power;
}

void TestProxmoxConsole::refusedBeforeAnythingIsAsked()
{
    QFETCH(QString, state);
    QFETCH(QString, live);
    QFETCH(QString, snapshot);
    QFETCH(QString, keys);
    QFETCH(QString, typed);

    const auto before = fake.requestsSeen().size();
    const auto rig = guest();
    if (state == u"stopped")
        rig->running = false;
    if (state == u"another")
        rig->identity = base::Error("another_machine", "Another virtual machine has the guest's number");
    if (state == u"offline") {
        Status offline;
        offline.state = QStringLiteral("offline");
        rig->status = offline;
    }
    if (state == u"unlooked")
        rig->status.reset();
    ProxmoxConsole console(*rig, paces);

    const auto shared = console.makeLive();
    if (!live.isEmpty()) {
        std::unique_ptr<Live> opened = shared->openHandle(Live::Need{320, 30});
        QSignalSpy closed(opened.get(), &Live::closed);
        QVERIFY(closed.wait(2000));
        QCOMPARE(closed.first().at(0).toString() + u": " + closed.first().at(1).toString(), live);
        QVERIFY(!console.mayOffer() || state == u"offline");
    }
    if (!snapshot.isEmpty()) {
        const auto snap = test::oneAnswer<Snapshot>([&](auto answer) { console.askSnapshot(640, answer); }, 2000);
        QCOMPARE(snap ? QStringLiteral("a picture") : test::failure(snap.error()), snapshot);
    }
    const auto done = test::oneAnswer<Done>([&](auto answer) { console.type(Action::keys(keys), answer); }, 2000);
    QCOMPARE(said(done), typed);
    QCOMPARE(requestsSince(before), QStringList());
}

void TestProxmoxConsole::aConsoleThatDoesNotLetIn()
{
    QVERIFY(fake.tell(QStringLiteral("console"), QJsonObject{{"password", "not-it"}}));
    const auto rig = guest();
    ProxmoxConsole console(*rig, paces);
    const auto shared = console.makeLive();
    std::unique_ptr<Live> live = shared->openHandle(Live::Need{320, 30});
    QTRY_VERIFY_WITH_TIMEOUT(console.refusalNow().has_value(), 20000);
    QVERIFY(fake.tell(QStringLiteral("console"), QJsonObject{{"password", QJsonValue::Null}}));
    QCOMPARE(console.refusalNow()->codeText(), QStringLiteral("bad_response"));
    QVERIFY2(console.refusalNow()->messageText().startsWith(u"The guest's console does not let Zorv in: "),
             qPrintable(console.refusalNow()->messageText()));
    QVERIFY(!console.mayOffer());
    // A snapshot meanwhile says the same.
    const auto snap = test::oneAnswer<Snapshot>([&](auto answer) { console.askSnapshot(640, answer); }, 2000);
    QVERIFY(!snap.ok());
    QCOMPARE(test::failure(snap.error()), test::failure(*console.refusalNow()));
}

void TestProxmoxConsole::endedAndGone()
{
    const auto rig = guest();
    auto console = std::make_unique<ProxmoxConsole>(*rig, paces);
    const auto shared = console->makeLive();
    std::unique_ptr<Live> first = shared->openHandle(Live::Need{320, 30});
    QSignalSpy firstClosed(first.get(), &Live::closed);
    QVERIFY(QSignalSpy(first.get(), &Live::pictureCame).wait(20000));

    // Ended: every live handed out is told, every later one refused with the same.
    shared->end(base::Error("another_machine", "Another virtual machine has the guest's number"));
    QVERIFY(firstClosed.wait(2000));
    QCOMPARE(firstClosed.first().at(0).toString(), QStringLiteral("another_machine"));
    std::unique_ptr<Live> later = shared->openHandle(Live::Need{320, 30});
    QSignalSpy laterClosed(later.get(), &Live::closed);
    QVERIFY(laterClosed.wait(2000));
    QCOMPARE(laterClosed.first().at(0).toString(), QStringLiteral("another_machine"));

    // A live asked for once the guest's driver is gone says it is no longer on the wall.
    const auto again = console->makeLive();
    console.reset();
    std::unique_ptr<Live> afterwards = again->openHandle(Live::Need{320, 30});
    QSignalSpy goneClosed(afterwards.get(), &Live::closed);
    QVERIFY(goneClosed.wait(2000));
    QCOMPARE(goneClosed.first().at(0).toString() + u": " + goneClosed.first().at(1).toString(),
             QStringLiteral("stopped: This machine is no longer on the wall"));
}

// The guest's console goes away under a viewer (its VNC server ended): the viewer is told why,
// as the card is, rather than left with its last picture; a viewer asked afterwards shows the
// screen once the server is back.
void TestProxmoxConsole::aViewerIsToldWhenTheConsoleGoes()
{
    const auto rig = guest();
    ProxmoxConsole console(*rig, paces);
    const auto shared = console.makeLive();
    std::unique_ptr<Live> live = shared->openHandle(Live::Need{320, 30});
    QSignalSpy closed(live.get(), &Live::closed);
    QVERIFY(QSignalSpy(live.get(), &Live::pictureCame).wait(20000));
    xvnc.drop();
    QVERIFY(closed.wait(20000));
    const QString said = closed.first().at(0).toString() + u": " + closed.first().at(1).toString();
    QVERIFY(console.endedLast());
    QCOMPARE(said, console.endedLast()->codeText() + u": " + console.endedLast()->messageText());
    QVERIFY2(said.startsWith(u"dropped: "), qPrintable(said));
    QVERIFY2(xvnc.comeBack(), qPrintable(xvnc.trouble()));
}

// The guest stops between its status and its ticket: Proxmox hands out a ticket all the same,
// and the console's connection ends at once, since nothing serves it.
void TestProxmoxConsole::aGuestStoppedBeforeItsConsoleOpens()
{
    struct StoppingRig : ProxmoxGuestRig {
        using ProxmoxGuestRig::ProxmoxGuestRig;
        ProxmoxFake* fake = nullptr;
        void ofTheGuest(const Ask& ask, Data answer) override
        {
            if (ask.path == u"vncproxy")
                QVERIFY(fake->tell(QStringLiteral("status"), {{"vmid", 100}, {"status", "stopped"}}));
            ProxmoxGuestRig::ofTheGuest(ask, std::move(answer));
        }
    };
    StoppingRig rig(fake.url(), fake.pin(), QStringLiteral("pve1"), 100, paces);
    rig.fake = &fake;
    rig.running = true;
    ProxmoxConsole console(rig, paces);
    const auto ended = fake.ask(QStringLiteral("consoles")).value("ended").toInt();
    const auto opened = fake.ask(QStringLiteral("consoles")).value("opened").toInt();
    std::unique_ptr<OwnLive> shared = console.makeLive();
    std::unique_ptr<Live> live = shared->openHandle(Live::Need{320, 30});
    QTRY_COMPARE_WITH_TIMEOUT(fake.ask(QStringLiteral("consoles")).value("ended").toInt(), ended + 1, 20000);
    // The guest is looked at again at once, and its console refuses nothing of its own.
    QTRY_VERIFY_WITH_TIMEOUT(rig.looksAsked > 0, 10000);
    QVERIFY(!console.refusalNow());
    QCOMPARE(fake.ask(QStringLiteral("consoles")).value("opened").toInt(), opened);
    QVERIFY(fake.tell(QStringLiteral("status"), {{"vmid", 100}, {"status", "running"}}));
}

QTEST_MAIN(TestProxmoxConsole)
#include "tst_proxmox_console.moc"
