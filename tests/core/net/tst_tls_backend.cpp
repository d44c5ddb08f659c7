#include "core/net/tls_checks.h"

#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTest>

// The TLS backend is chosen once per process: this program checks the choice where something
// else read a certificate first, as an update's request or a kept certificate's check may do
// before any device asks for TLS.
class TlsBackendTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBackendInUseIsTakenWithoutAWord()
    {
        // Reading a certificate loads Qt's backend for this process, before the program chose.
        QVERIFY(QSslCertificate(QByteArrayLiteral("not a certificate"), QSsl::Der).isNull());
        QTest::failOnWarning(QRegularExpression(QStringLiteral("backend")));
        QVERIFY(zorv::core::tlsReady());
        QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("openssl"));
        QVERIFY(QSslSocket::supportsSsl());
    }
};

QTEST_GUILESS_MAIN(TlsBackendTest)
#include "tst_tls_backend.moc"
