// test-links: x11
#include "core/actions/action.h"
#include "core/drivers/vnc/vnc_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/live.h"
#include "core/wall/wall_records.h"
#include "support/counting_relay.h"
#include "support/held_pool.h"
#include "support/test_peer.h"
#include "support/tls_front.h"
#include "support/xvnc_peer.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using zorv::base::Error;
using zorv::base::Result;
using zorv::core::Live;
using zorv::core::SignInPacing;
using zorv::core::Status;
using zorv::core::VncDevice;

namespace {

// Passes every connection on to a port behind it, until the test cuts them all: a server
// that ends its sessions, or goes.
class CuttingProxy : public QTcpServer {
public:
    explicit CuttingProxy(int backPort) : backPort(backPort)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* front = nextPendingConnection();
            auto* back = new QTcpSocket(front);
            connect(front, &QTcpSocket::readyRead, back, [front, back] { back->write(front->readAll()); });
            connect(back, &QTcpSocket::readyRead, front, [front, back] { front->write(back->readAll()); });
            connect(back, &QTcpSocket::disconnected, front, &QTcpSocket::disconnectFromHost);
            connect(front, &QTcpSocket::disconnected, front, &QObject::deleteLater);
            back->connectToHost(QHostAddress::LocalHost, quint16(this->backPort));
            fronts.append(front);
            ++connections;
        });
    }
    void cutAll()
    {
        for (const QPointer<QTcpSocket>& front : std::exchange(fronts, {})) {
            if (front)
                front->abort();
        }
    }
    int backPort;
    int connections = 0;
    QList<QPointer<QTcpSocket>> fronts;
};

QString address(int port)
{
    return QStringLiteral("vnc://127.0.0.1:%1").arg(port);
}

VncDevice::Where at(int port)
{
    return VncDevice::Where{address(port), false, QByteArray()};
}

bool waitOpen(VncDevice& device, int ms = 15000)
{
    return QTest::qWaitFor([&] {
        device.look();
        return device.screen().isOpen() && device.screen().pictures().width > 0;
    }, ms);
}

Status waitState(VncDevice& device, const QString& state, int ms = 15000)
{
    Status status;
    const bool came = QTest::qWaitFor([&] {
        device.look();
        status = device.status();
        return status.state == state;
    }, ms);
    Q_UNUSED(came); // the caller compares the status it got
    return status;
}

} // namespace

class TestVncDevice : public QObject {
    Q_OBJECT

    zorv::test::XvncPeer open;
    zorv::test::XvncPeer locked;
    VncDevice::Pace pace;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(open.start(320, 200, 24, {}, {QStringLiteral("-desktop"), QStringLiteral("Test desk")}),
            qPrintable(open.trouble()));
        QVERIFY2(locked.start(160, 100, 24, QStringLiteral("secret")), qPrintable(locked.trouble()));
    }

    void init()
    {
        pace = VncDevice::Pace();
        pace.pacing = std::make_shared<SignInPacing>(64, std::function<qint64()>());
    }

    // A server without a password comes online with its screen, tells what it is, gives
    // snapshots and shares one session between viewers.
    void aServerComesOnline()
    {
        CuttingProxy proxy(open.port());
        VncDevice device(at(proxy.serverPort()), QString(), pace);
        QCOMPARE(device.status().state, QStringLiteral("connecting"));

        std::optional<Result<VncDevice::Identity>> identity;
        device.identify([&](Result<VncDevice::Identity> found) { identity = std::move(found); });
        QTRY_VERIFY_WITH_TIMEOUT(identity.has_value(), 15000);
        QVERIFY2(identity->ok(), identity->ok() ? "" : identity->error().message.c_str());
        QCOMPARE(identity->value().name, QStringLiteral("Test desk"));
        QCOMPARE(identity->value().model, QStringLiteral("Test desk"));
        QCOMPARE(identity->value().version, QStringLiteral("RFB 3.8"));

        QVERIFY(waitOpen(device));
        const Status status = device.status();
        QCOMPARE(status.state, QStringLiteral("online"));
        QCOMPARE(status.video.signal, std::optional<bool>(true));
        QCOMPARE(status.video.width, 320);
        QCOMPARE(status.video.height, 200);
        QCOMPARE(status.about.model, QStringLiteral("Test desk"));
        QCOMPARE(status.about.version, QStringLiteral("RFB 3.8"));

        // The first snapshot may come before the reader has a picture to shrink: asked again.
        std::optional<Result<zorv::core::Snapshot>> snapshot;
        for (int i = 0; i < 50 && !(snapshot && snapshot->ok()); ++i) {
            snapshot.reset();
            device.askSnapshot(160, [&](Result<zorv::core::Snapshot> got) { snapshot = std::move(got); });
            QTRY_VERIFY_WITH_TIMEOUT(snapshot.has_value(), 5000);
            if (!snapshot->ok())
                QTest::qWait(100);
        }
        QVERIFY2(snapshot->ok(), snapshot->ok() ? "" : snapshot->error().message.c_str());
        QVERIFY(!snapshot->value().picture.isEmpty());
        QVERIFY(snapshot->value().signal);
        QVERIFY(!snapshot->value().still);

        // Two viewers, one session: both get pictures, and the server saw one connection.
        std::unique_ptr<zorv::core::OwnLive> shared = device.makeLive();
        std::unique_ptr<Live> a = shared->openHandle({});
        std::unique_ptr<Live> b = shared->openHandle({});
        QSignalSpy aPictures(a.get(), &Live::pictureCame);
        QSignalSpy bPictures(b.get(), &Live::pictureCame);
        open.draw(10, 10, 40, 40, [](int, int, std::uint8_t* rgb) { rgb[0] = 200, rgb[1] = 30, rgb[2] = 30; });
        QTRY_VERIFY_WITH_TIMEOUT(aPictures.size() >= 2 && bPictures.size() >= 2, 10000);
        QCOMPARE(proxy.connections, 1);

        std::optional<Result<zorv::core::Done>> done;
        zorv::core::Action power;
        power.kind = QStringLiteral("power_on");
        device.act(power, [&](Result<zorv::core::Done> d) { done = std::move(d); });
        QVERIFY(!done);
        QTRY_VERIFY(done.has_value());
        QCOMPARE(done->error().code, std::string("invalid"));
        QCOMPARE(done->error().messageText(), QStringLiteral("A VNC server cannot do that"));

        zorv::core::Action keys;
        keys.kind = QStringLiteral("ctrl_alt_del");
        done.reset();
        device.act(keys, [&](Result<zorv::core::Done> d) { done = std::move(d); });
        QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 10000);
        QVERIFY2(done->ok(), done->ok() ? "" : done->error().message.c_str());
    }

    // A wrong password is refused by Xvnc once; the pacing then keeps the password back
    // without connecting, and while the port still greets the server shows as refusing it.
    // Once it is gone, the probe tells it apart: offline.
    void aWrongPasswordIsPacedAndAGoneServerToldApart()
    {
        CuttingProxy proxy(locked.port());
        pace.probeAfterRefusal = 0;
        VncDevice device(at(proxy.serverPort()), QStringLiteral("wrong"), pace);
        std::optional<Result<VncDevice::Identity>> identity;
        device.identify([&](Result<VncDevice::Identity> found) { identity = std::move(found); });
        QTRY_VERIFY_WITH_TIMEOUT(identity.has_value(), 15000);
        QCOMPARE(identity->error().code, std::string("auth_failed"));

        Status status = waitState(device, QStringLiteral("auth"));
        QCOMPARE(status.state, QStringLiteral("auth"));
        QCOMPARE(status.error.code, QStringLiteral("auth_failed"));
        const SignInPacing::Key key =
            SignInPacing::keyOf(u"login", QUrl(address(proxy.serverPort())), u"", u"wrong");
        QCOMPARE(pace.pacing->wrongCount(key), 1);
        QVERIFY(pace.pacing->waitLeft(key) > 50000);
        QCOMPARE(device.pacingRefusal()->code, std::string("auth_failed"));
        QCOMPARE(device.pacingRefusal()->messageText(), QStringLiteral("Login rejected - check the username and password"));

        // Told again and again, the screen never sends the password again.
        device.screen().retryNow();
        QTest::qWait(300);
        for (int i = 0; i < 5; ++i)
            device.look();
        QTest::qWait(300);
        QCOMPARE(pace.pacing->wrongCount(key), 1);

        // The probe greets the port and finds the server still there.
        QTRY_VERIFY_WITH_TIMEOUT((device.look(), proxy.connections >= 2), 10000);
        QTest::qWait(300);
        QCOMPARE(device.status().state, QStringLiteral("auth"));

        proxy.close();
        proxy.cutAll();
        status = waitState(device, QStringLiteral("offline"));
        QCOMPARE(status.state, QStringLiteral("offline"));
        QCOMPARE(status.error.code, QStringLiteral("unreachable"));
        QCOMPARE(status.error.message, QStringLiteral("Device is unreachable"));
    }

    void theRightPasswordSignsIn()
    {
        VncDevice device(at(locked.port()), QStringLiteral("secret"), pace);
        QVERIFY(waitOpen(device));
        QCOMPARE(device.status().state, QStringLiteral("online"));
        QVERIFY(pace.pacing->kept().isEmpty());
    }

    // A server that ends every session soon after it opened is tried less often, with a note;
    // a viewer makes it try at once.
    void aServerThatDropsEveryConnectionIsTriedLessOften()
    {
        CuttingProxy proxy(open.port());
        pace.console.sessionLasted = 100;
        pace.dropWaits = {15000, 60000, 60000, 60000};
        VncDevice device(at(proxy.serverPort()), QString(), pace);

        QVERIFY(waitOpen(device));
        QTest::qWait(300);
        proxy.cutAll();
        QTRY_VERIFY_WITH_TIMEOUT(!device.screen().isOpen(), 5000);
        // The first drop is tried again at once.
        QVERIFY(waitOpen(device));
        QTest::qWait(300);
        proxy.cutAll();
        const Status status = waitState(device, QStringLiteral("error"));
        QCOMPARE(status.error.code, QStringLiteral("bad_response"));
        QVERIFY2(status.error.message.startsWith(QStringLiteral("The VNC server ends every connection after about ")),
            qPrintable(status.error.message));
        QVERIFY(status.error.message.endsWith(
            QStringLiteral("Zorv connects to it less often meanwhile, and at once while somebody watches it enlarged")));
        const int connections = proxy.connections;
        QTest::qWait(500);
        device.look();
        QVERIFY(!device.screen().isOpen());

        // A viewer comes: at once.
        std::unique_ptr<zorv::core::OwnLive> shared = device.makeLive();
        std::unique_ptr<Live> viewer = shared->openHandle({});
        QTRY_VERIFY_WITH_TIMEOUT(device.screen().isOpen(), 10000);
        QVERIFY(proxy.connections > connections);
    }

    // Sessions that this program ends itself (here: its reader had no turn while the line was
    // held, as on a loaded machine) are no drops of the server's: no note that the server ends
    // every connection, and the screen comes back after a short rest.
    void sessionsTheProgramEndsAreNoDrops()
    {
        zorv::test::CountingRelay relay(open.port());
        pace.console.sessionLasted = 100;
        pace.console.readBacklog = 1;
        qint64 now = 1000;
        VncDevice device(at(relay.port()), QString(), pace);
        device.useClock([&] { return now; });
        QStringList ends;
        connect(&device.screen(), &zorv::core::RfbScreen::ended, this,
            [&](const QString& code, const QString& message) { ends.append(code + u' ' + message); });
        for (int round = 0; round < 3; ++round) {
            QVERIFY(QTest::qWaitFor([&] {
                now += 100;
                device.look();
                device.screen().state(); // as a viewer: pictures are asked at their pace
                return device.screen().isOpen() && device.screen().pictures().width > 0;
            }, 15000));
            now += 1000;
            device.screen().state();
            QTest::qWait(400); // the request after the picture goes out
            zorv::test::HeldPool held;
            // A card picture asked of the reader waits for the pool, and the update behind it.
            device.screen().watch(480, [](zorv::base::Result<QByteArray>) {});
            const qint64 before = relay.fromServer;
            open.draw(0, 0, 320, 200, [round](int x, int y, std::uint8_t* rgb) {
                rgb[0] = std::uint8_t(x + round * 40);
                rgb[1] = std::uint8_t(y);
                rgb[2] = std::uint8_t(round * 90);
            });
            QTRY_VERIFY(relay.fromServer > before);
            QTest::qWait(300); // the update reaches the line and waits at the reader
            now += 60001;
            device.screen().peek(); // still wanted: no give-back
            QTRY_VERIFY(!device.screen().isOpen());
            const Status status = device.status();
            QVERIFY2(!status.error.message.contains(QStringLiteral("ends every connection")),
                qPrintable(status.error.message));
            QVERIFY2(device.screen().restingTrouble(), qPrintable(ends.join(u'|')));
            QCOMPARE(device.screen().restingTrouble()->messageText(),
                QStringLiteral("The server's screen was not read in time"));
            QVERIFY(!device.screen().endedByFarEnd());
        }
    }

    // Over TLS with a pinned certificate the server comes online and its certificate is told
    // once; another certificate than the pinned one is refused and shown as such.
    void aPinnedTlsServer()
    {
        zorv::test::TlsFront tls;
        QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, open.port(), QStringLiteral("self-plain")),
            qPrintable(tls.trouble()));
        const QByteArray der = QSslCertificate::fromPath(zorv::test::certificatePath(QStringLiteral("self-plain.pem")))
                                   .value(0)
                                   .toDer();
        const QString secure = QStringLiteral("vncs://127.0.0.1:%1").arg(tls.port());
        VncDevice device({secure, true, QCryptographicHash::hash(der, QCryptographicHash::Sha256)}, QString(), pace);
        QSignalSpy shown(&device, &zorv::core::OwnDevice::showedItsCertificate);
        QVERIFY(waitOpen(device));
        QCOMPARE(device.status().state, QStringLiteral("online"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().at(0).toByteArray(), der);

        VncDevice other({secure, true, QByteArray(32, 'x')}, QString(), pace);
        QSignalSpy otherShown(&other, &zorv::core::OwnDevice::showedItsCertificate);
        const Status status = waitState(other, QStringLiteral("error"));
        QCOMPARE(status.error.code, QStringLiteral("cert_mismatch"));
        QCOMPARE(otherShown.size(), 0);
    }

    // A look waits for a screen that is still connecting, at most its look wait; afterLook
    // tells whether the look still waited when its time ran out.
    void looksWaitForTheScreen()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        VncDevice device(at(silent.serverPort()), QString(), pace);

        std::optional<bool> idle;
        device.afterLook(500, [&](bool waiting) { idle = waiting; });
        QVERIFY(!idle);
        QTRY_VERIFY(idle.has_value());
        QCOMPARE(*idle, false);

        QVERIFY(device.lookDue());
        QSignalSpy looked(&device, &zorv::core::OwnDevice::looked);
        device.look();
        QVERIFY(!device.lookDue());
        std::optional<bool> waited;
        device.afterLook(100, [&](bool waiting) { waited = waiting; });
        QTRY_VERIFY(waited.has_value());
        QCOMPARE(*waited, true);
        QCOMPARE(looked.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(looked.size() == 1, int(pace.lookWait) + 1000);
    }

    // A viewer of a server that goes is told why, with the console's words, as the card is:
    // its live ends, rather than staying open on a picture that no longer comes. A viewer that
    // asks again once the server is back is shown the screen again.
    void aViewerIsToldTheServerWent()
    {
        auto proxy = std::make_unique<CuttingProxy>(open.port());
        const int port = proxy->serverPort();
        VncDevice device(at(port), QString(), pace);
        QVERIFY(waitOpen(device));
        std::unique_ptr<zorv::core::OwnLive> shared = device.makeLive();
        std::unique_ptr<Live> viewer = shared->openHandle({});
        QSignalSpy pictures(viewer.get(), &Live::pictureCame);
        QSignalSpy closed(viewer.get(), &Live::closed);
        QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 1 && viewer->isOpen(), 10000);

        proxy->close();
        proxy->cutAll();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 15000);
        QVERIFY(!closed.first().at(0).toString().isEmpty());
        QVERIFY(!closed.first().at(1).toString().isEmpty());
        QVERIFY(!viewer->isOpen());

        QVERIFY(proxy->listen(QHostAddress::LocalHost, quint16(port)));
        std::unique_ptr<Live> again = shared->openHandle({});
        QSignalSpy back(again.get(), &Live::pictureCame);
        QTRY_VERIFY_WITH_TIMEOUT(!back.isEmpty() && again->isOpen(), 30000);
    }

    void aGoneDeviceRefusesViewers()
    {
        auto device = std::make_unique<VncDevice>(at(open.port()), QString(), pace);
        std::unique_ptr<zorv::core::OwnLive> shared = device->makeLive();
        device.reset();
        std::unique_ptr<Live> viewer = shared->openHandle({});
        QSignalSpy closed(viewer.get(), &Live::closed);
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(closed.first().at(0).toString(), QStringLiteral("no_picture"));
    }
};

QTEST_GUILESS_MAIN(TestVncDevice)
#include "tst_vnc_device.moc"
