#include "core/net/tls_checks.h"
#include "core/net/tls_verdicts.h"
#include "support/test_peer.h"

#include "base/error.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTest>
#include <QUrl>

using zorv::core::Verdict;
using namespace zorv::test;

Q_DECLARE_METATYPE(zorv::core::Verdict)

namespace {

QSslCertificate leafOf(const QString& name)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath(name + u".pem"));
    return chain.isEmpty() ? QSslCertificate() : chain.first();
}

QByteArray pinOf(const QString& name)
{
    return leafOf(name).digest(QCryptographicHash::Sha256);
}

// What a handshake with a pinned or unpinned destination came to: the verdict taken on the
// TLS errors (none when no error was raised) and whether the connection got encrypted.
struct Handshake {
    std::optional<Verdict> verdict;
    bool encrypted = false;
};

Handshake shakeHands(int port, bool pinned, const QByteArray& pin)
{
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (pinned)
        configuration = zorv::core::pinnedOnly(configuration);
    socket.setSslConfiguration(configuration);
    Handshake result;
    bool over = false;
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError>& errors) {
        result.verdict = zorv::core::connectionVerdict(socket.sslConfiguration(), errors, pinned, pin);
        if (result.verdict == Verdict::Pinned)
            socket.ignoreSslErrors(errors);
    });
    QObject::connect(&socket, &QSslSocket::encrypted, [&] { result.encrypted = over = true; });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, [&] { over = true; });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
    [&] { QTRY_VERIFY_WITH_TIMEOUT(over, 20000); }();
    return result;
}

} // namespace

class TlsVerdictsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(zorv::core::tlsReady());
        QVERIFY2(!certificateFolder().isEmpty(), "the openssl command made no certificates");
        trustTestRoot();
    }

    void theBackendAnswerIsTakenOnce()
    {
        QVERIFY(zorv::core::tlsReady());
        QSslSocket::setActiveBackend(QStringLiteral("cert-only"));
        QVERIFY(zorv::core::tlsReady());
        QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("openssl"));
    }

    void wantsTlsOnlyForSecureSchemesWithoutTls_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("https, no tls") << false << "https://kvm.lan/" << true;
        QTest::newRow("wss, no tls") << false << "wss://kvm.lan/api/ws" << true;
        QTest::newRow("http, no tls") << false << "http://kvm.lan/" << false;
        QTest::newRow("ws, no tls") << false << "ws://kvm.lan/" << false;
        QTest::newRow("https, tls") << true << "https://kvm.lan/" << false;
        QTest::newRow("wss, tls") << true << "wss://kvm.lan/" << false;
    }
    void wantsTlsOnlyForSecureSchemesWithoutTls()
    {
        QFETCH(bool, ready);
        QFETCH(QString, address);
        QFETCH(bool, wanted);
        QCOMPARE(zorv::core::wantsTls(ready, QUrl(address)), wanted);
    }

    void tlsDamagedSaysSo()
    {
        const zorv::base::Error error = zorv::core::tlsDamaged();
        QCOMPARE(error.code, std::string("devozid:tls_damaged"));
        QCOMPARE(error.messageText(),
                 QStringLiteral("This copy of Zorv is damaged and speaks to nothing over HTTPS: "
                                "install Zorv anew."));
    }

    void verdictWithoutAConnection_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QByteArray>("pin");
        QTest::addColumn<QString>("errorCertificate"); // empty: no error
        QTest::addColumn<Verdict>("verdict");
        const QByteArray self = pinOf(QStringLiteral("self"));
        QTest::newRow("matching, no errors") << "self" << true << self << "" << Verdict::Pinned;
        QTest::newRow("matching, error on itself") << "self" << true << self << "self" << Verdict::Pinned;
        QTest::newRow("matching, error on an issuer") << "self" << true << self << "root" << Verdict::Signer;
        QTest::newRow("nothing shown") << "" << true << self << "self" << Verdict::Mismatch;
        QTest::newRow("other digest") << "self" << true << pinOf(QStringLiteral("by-root"))
                                      << "" << Verdict::Mismatch;
        QTest::newRow("pin too long") << "self" << true << QByteArray(self + '\0') << ""
                                      << Verdict::Mismatch;
        QTest::newRow("pin cut short") << "self" << true << self.left(31) << "" << Verdict::Mismatch;
        QTest::newRow("not pinned, matching") << "self" << false << self << "" << Verdict::NotPinned;
    }
    void verdictWithoutAConnection()
    {
        QFETCH(QString, shown);
        QFETCH(bool, pinned);
        QFETCH(QByteArray, pin);
        QFETCH(QString, errorCertificate);
        QFETCH(Verdict, verdict);
        QList<QSslError> errors;
        if (!errorCertificate.isEmpty())
            errors << QSslError(QSslError::HostNameMismatch, leafOf(errorCertificate));
        const QSslCertificate certificate = shown.isEmpty() ? QSslCertificate() : leafOf(shown);
        QCOMPARE(zorv::core::certificateVerdict(certificate, errors, pinned, pin), verdict);
    }

    // The errors the TLS library raises for each kind of certificate, judged as a device
    // connection judges them. A pinned connection trusts no maker, so every certificate it is
    // shown raises errors and waits for the verdict; "none" rows raise no error at all and get
    // encrypted at once.
    void verdictOverRealHandshakes_data()
    {
        QTest::addColumn<QString>("served");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QString>("pinnedTo");
        QTest::addColumn<int>("verdict"); // -1: no TLS error raised
        QTest::addColumn<bool>("encrypted");
        const int none = -1;
        const auto v = [](Verdict verdict) { return int(verdict); };
        QTest::newRow("self-signed") << "self" << true << "self" << v(Verdict::Pinned) << true;
        QTest::newRow("self-signed, may not sign")
            << "self-plain" << true << "self-plain" << v(Verdict::Pinned) << true;
        QTest::newRow("signed by a trusted maker") << "by-root" << true << "by-root" << v(Verdict::Pinned) << true;
        QTest::newRow("behind an intermediate")
            << "by-intermediate-chain" << true << "by-intermediate" << v(Verdict::Pinned) << true;
        QTest::newRow("intermediate missing")
            << "by-intermediate" << true << "by-intermediate" << v(Verdict::Signer) << false;
        QTest::newRow("forged intermediate")
            << "by-intermediate-forged-chain" << true << "by-intermediate" << v(Verdict::Signer) << false;
        QTest::newRow("unknown maker")
            << "by-unknown" << true << "by-unknown" << v(Verdict::Signer) << false;
        QTest::newRow("unknown maker shown")
            << "by-unknown-chain" << true << "by-unknown" << v(Verdict::Signer) << false;
        QTest::newRow("expired") << "expired" << true << "expired" << v(Verdict::Pinned) << true;
        QTest::newRow("wrong host") << "wrong-host" << true << "wrong-host" << v(Verdict::Pinned) << true;
        QTest::newRow("pin of another") << "self" << true << "by-root" << v(Verdict::Mismatch) << false;
        QTest::newRow("trusted maker, pin of another")
            << "by-root" << true << "self" << v(Verdict::Mismatch) << false;
        QTest::newRow("unpinned self-signed") << "self" << false << "" << v(Verdict::NotPinned) << false;
        QTest::newRow("unpinned trusted") << "by-root" << false << "" << none << true;
        QTest::newRow("unpinned wrong host")
            << "wrong-host" << false << "" << v(Verdict::NotPinned) << false;
        QTest::newRow("unpinned unknown maker")
            << "by-unknown" << false << "" << v(Verdict::NotPinned) << false;
    }
    void verdictOverRealHandshakes()
    {
        QFETCH(QString, served);
        QFETCH(bool, pinned);
        QFETCH(QString, pinnedTo);
        QFETCH(int, verdict);
        QFETCH(bool, encrypted);
        TestPeer peer;
        QVERIFY2(startHttpsPeer(peer, served), qPrintable(peer.trouble()));
        const QByteArray pin = pinnedTo.isEmpty() ? QByteArray() : pinOf(pinnedTo);
        const Handshake handshake = shakeHands(peer.port(), pinned, pin);
        QCOMPARE(handshake.verdict ? int(*handshake.verdict) : -1, verdict);
        QCOMPARE(handshake.encrypted, encrypted);
    }
};

QTEST_GUILESS_MAIN(TlsVerdictsTest)
#include "tst_tls_verdicts.moc"
