// test-links: x11
#include "core/drivers/vnc/vnc_certificate.h"
#include "core/rules/vnc_address.h"
#include "support/test_peer.h"
#include "support/tls_front.h"
#include "support/xvnc_peer.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <optional>

using zorv::base::Result;
using zorv::core::vnc::Certificate;
using zorv::core::vnc::askCertificate;

namespace {

// Asks and counts the answers; the answer is never given inside the call.
struct Asked {
    int answers = 0;
    std::optional<Result<Certificate>> last;

    void ask(const QString& address, int timeoutMs, QObject* context)
    {
        askCertificate(address, timeoutMs, context, [this](Result<Certificate> result) {
            ++answers;
            last = std::move(result);
        });
        QCOMPARE(answers, 0);
    }
    bool wait(int ms = 15000) { return QTest::qWaitFor([this] { return answers > 0; }, ms); }
};

QByteArray derOf(const QString& name)
{
    return QSslCertificate::fromPath(zorv::test::certificatePath(name + QStringLiteral(".pem"))).value(0).toDer();
}

} // namespace

class TestVncCertificate : public QObject {
    Q_OBJECT

    zorv::test::XvncPeer xvnc;

private Q_SLOTS:
    void initTestCase()
    {
        zorv::test::trustTestRoot();
        QVERIFY2(!zorv::test::certificateFolder().isEmpty(), "no test certificates");
        QVERIFY2(xvnc.start(64, 48, 24), qPrintable(xvnc.trouble()));
    }

    void addressesAreTakenApart()
    {
        using namespace zorv::core::vnc;
        const HostAndPort plain = hostAndPort(QStringLiteral("vnc://h"));
        QCOMPARE(plain.host, QStringLiteral("h"));
        QCOMPARE(plain.port, 5900);
        QVERIFY(!plain.tls);
        const HostAndPort secure = hostAndPort(QStringLiteral("vncs://[::1]:5901"));
        QCOMPARE(secure.host, QStringLiteral("::1"));
        QCOMPARE(secure.port, 5901);
        QVERIFY(secure.tls);
        QCOMPARE(lineUrl(QStringLiteral("vncs://[::1]")), QUrl(QStringLiteral("https://[::1]:5900")));
        QCOMPARE(lineUrl(QStringLiteral("vnc://desk.lan:5905")), QUrl(QStringLiteral("http://desk.lan:5905")));
    }

    // A server in the clear has nothing to show, and says so on a later turn.
    void aPlainServerShowsNoCertificate()
    {
        Asked asked;
        asked.ask(QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()), 5000, this);
        QVERIFY(asked.wait());
        QCOMPARE(asked.last->error().code, std::string("no_certificate"));
        QCOMPARE(asked.last->error().messageText(),
            QStringLiteral("A VNC server spoken to in the clear shows no certificate"));
    }

    // Xvnc behind stunnel: whatever the system thinks of the certificate, it is fetched with
    // its digest, and `trusted` tells the system's verdict.
    void theServersCertificateIsFetched_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("self-signed") << "self-plain" << "127.0.0.1" << false;
        QTest::newRow("signed by a trusted maker") << "by-root" << "127.0.0.1" << true;
        QTest::newRow("signed by a trusted maker, by name") << "by-root" << "localhost" << true;
        QTest::newRow("trusted maker, another host") << "wrong-host" << "127.0.0.1" << false;
        QTest::newRow("expired") << "expired" << "127.0.0.1" << false;
    }
    void theServersCertificateIsFetched()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, host);
        QFETCH(bool, trusted);
        zorv::test::TlsFront tls;
        QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), certificate), qPrintable(tls.trouble()));

        Asked asked;
        asked.ask(QStringLiteral("vncs://%1:%2").arg(host).arg(tls.port()), 5000, this);
        QVERIFY(asked.wait());
        QVERIFY2(asked.last->ok(), asked.last->ok() ? "" : asked.last->error().message.c_str());
        const Certificate& shown = asked.last->value();
        QCOMPARE(shown.der, derOf(certificate));
        QCOMPARE(shown.sha256, QCryptographicHash::hash(derOf(certificate), QCryptographicHash::Sha256));
        QCOMPARE(shown.trusted, trusted);
        QTest::qWait(50);
        QCOMPARE(asked.answers, 1);
    }

    // A port that takes the connection but never answers TLS runs into the time limit: one
    // answer, though the worker's own limit and the caller's both fire.
    void aSilentPortIsUnreachableOnce()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held.append(silent.nextPendingConnection()); });

        Asked asked;
        QElapsedTimer clock;
        clock.start();
        asked.ask(QStringLiteral("vncs://127.0.0.1:%1").arg(silent.serverPort()), 300, this);
        QVERIFY(asked.wait());
        QVERIFY(clock.elapsed() >= 290);
        QCOMPARE(asked.last->error().code, std::string("unreachable"));
        QCOMPARE(asked.last->error().messageText(), QStringLiteral("Device is unreachable"));
        QTest::qWait(400);
        QCOMPARE(asked.answers, 1);
        QCOMPARE(held.size(), 1);
    }

    void aClosedPortIsUnreachable()
    {
        zorv::test::PortHold gone; // no other process comes to listen on it
        const int port = gone.holdFree();
        QVERIFY(port > 0);
        Asked asked;
        asked.ask(QStringLiteral("vncs://127.0.0.1:%1").arg(port), 5000, this);
        QVERIFY(asked.wait());
        QCOMPARE(asked.last->error().code, std::string("unreachable"));
    }

    // The caller went away before the answer: nothing is answered.
    void aGoneCallerIsNotAnswered()
    {
        zorv::test::TlsFront tls;
        QVERIFY2(tls.start(zorv::test::TlsFront::Kind::Stunnel, xvnc.port(), QStringLiteral("self")), qPrintable(tls.trouble()));
        Asked asked;
        {
            QObject context;
            asked.ask(QStringLiteral("vncs://127.0.0.1:%1").arg(tls.port()), 5000, &context);
        }
        QTest::qWait(500);
        QCOMPARE(asked.answers, 0);
    }
};

QTEST_GUILESS_MAIN(TestVncCertificate)
#include "tst_vnc_certificate.moc"
