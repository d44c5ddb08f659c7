// test-links: x11
#include "core/drivers/vnc/vnc_greeting_probe.h"
#include "core/wall/driver_paces.h"
#include "support/test_peer.h"
#include "support/tls_front.h"
#include "support/xvnc_peer.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using zorv::core::VncGreetingProbe;
using zorv::core::VncPace;

namespace {

// A port that greets as another service does, or takes the connection and says nothing.
class OtherService : public QTcpServer {
public:
    explicit OtherService(QByteArray greeting) : greeting(std::move(greeting))
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            socket->write(this->greeting);
            // It only ever reads what the probe might write.
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { written += socket->readAll(); });
        });
    }
    QByteArray greeting;
    QByteArray written;
};

VncGreetingProbe::Where plain(int port)
{
    return VncGreetingProbe::Where{QStringLiteral("vnc://127.0.0.1:%1").arg(port), false, QByteArray()};
}

QByteArray digestOf(const QString& name)
{
    return QSslCertificate::fromPath(zorv::test::certificatePath(name + QStringLiteral(".pem")))
        .value(0)
        .digest(QCryptographicHash::Sha256);
}

} // namespace

class TestVncGreetingProbe : public QObject {
    Q_OBJECT

    zorv::test::XvncPeer xvnc;
    VncPace pace;
    qint64 now = 0;

    void probeOnce(VncGreetingProbe& probe)
    {
        probe.probe(30000);
        QVERIFY(probe.underWay());
        QTRY_VERIFY_WITH_TIMEOUT(!probe.underWay(), 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(xvnc.start(64, 48, 24, QStringLiteral("secret")), qPrintable(xvnc.trouble()));
        // A quick probe: the line's opening and the handshake time are the probe's time limit.
        pace.console.lineOpening = 1000;
        pace.console.handshakeTimeout = 500;
    }

    void aServerThatGreetsIsThereAndNothingIsSent()
    {
        VncGreetingProbe probe(plain(xvnc.port()), pace, [this] { return now; });
        probeOnce(probe);
        QVERIFY(!probe.unreachable());
        QVERIFY(!probe.error());
    }

    void otherPortsAreUnreachable_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::newRow("another service") << QByteArray("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
        QTest::newRow("a short greeting, then nothing") << QByteArray("RFB 003");
        QTest::newRow("silence") << QByteArray();
    }
    void otherPortsAreUnreachable()
    {
        QFETCH(QByteArray, greeting);
        OtherService service(greeting);
        VncGreetingProbe probe(plain(service.serverPort()), pace,
            [this] { return now; });
        probeOnce(probe);
        QVERIFY(probe.unreachable());
        QVERIFY(!probe.error());
        QVERIFY(service.written.isEmpty());
    }

    void aClosedPortIsUnreachable()
    {
        zorv::test::PortHold gone; // no other process comes to listen on it
        const int port = gone.holdFree();
        QVERIFY(port > 0);
        VncGreetingProbe probe(plain(port), pace, [this] { return now; });
        probeOnce(probe);
        QVERIFY(probe.unreachable());
    }

    // Over TLS the line judges the certificate first: a refused one is told as such, and the
    // server counts as there.
    void certificateTroubleIsTold_data()
    {
        QTest::addColumn<QString>("served");
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<QString>("code");
        QTest::newRow("pinned and shown") << "self-plain" << "self-plain" << "";
        QTest::newRow("another than the pinned one") << "self-plain" << "by-root" << "cert_mismatch";
        QTest::newRow("not trusted, nothing pinned") << "self-plain" << "" << "cert_invalid";
    }
    void certificateTroubleIsTold()
    {
        QFETCH(QString, served);
        QFETCH(QString, pinned);
        QFETCH(QString, code);
        zorv::test::TlsFront tls;
        QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), served), qPrintable(tls.trouble()));
        VncGreetingProbe::Where where{QStringLiteral("vncs://127.0.0.1:%1").arg(tls.port()), !pinned.isEmpty(),
            pinned.isEmpty() ? QByteArray() : digestOf(pinned)};
        VncGreetingProbe probe(where, pace, [this] { return now; });
        probeOnce(probe);
        QCOMPARE(probe.error() ? QString::fromStdString(probe.error()->code) : QString(), code);
        QVERIFY(!probe.unreachable());
    }

    // At most one probe per interval, however often it is asked; a server that answered counts
    // as a probe.
    void probesArePaced()
    {
        OtherService service("SSH-2.0-x\r\n\r\n");
        int connections = 0;
        connect(&service, &QTcpServer::newConnection, this, [&] { ++connections; });
        VncGreetingProbe probe(plain(service.serverPort()), pace,
            [this] { return now; });
        probeOnce(probe);
        now += 29999;
        probe.probe(30000);
        QVERIFY(!probe.underWay());
        now += 1;
        probeOnce(probe);
        QCOMPARE(connections, 2);

        probe.serverAnswered();
        QVERIFY(!probe.unreachable());
        now += 29999;
        probe.probe(30000);
        QVERIFY(!probe.underWay());
    }
};

QTEST_GUILESS_MAIN(TestVncGreetingProbe)
#include "tst_vnc_greeting_probe.moc"
