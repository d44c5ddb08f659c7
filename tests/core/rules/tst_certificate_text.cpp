#include "core/rules/certificate_text.h"
#include "tests/build_paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QTest>

using zorv::core::exchange::certificateFromPem;

namespace {

const QString opening = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString closing = QStringLiteral("-----END CERTIFICATE-----");

QString fixture()
{
    QFile file(zorv::test::sourcePath(u"/tests/core/fixtures/device-cert.pem"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the certificate fixture is missing");
    return QString::fromLatin1(file.readAll());
}

QByteArray derOf(const QString& pem)
{
    return QSslCertificate(pem.toLatin1(), QSsl::Pem).toDer();
}

// The DER bytes wrapped as PEM with lines of `width` and the given line end.
QString wrapped(const QByteArray& der, int width, const QString& lineEnd)
{
    const QString base64 = QString::fromLatin1(der.toBase64());
    QString text = opening + lineEnd;
    for (qsizetype at = 0; at < base64.size(); at += width)
        text += base64.mid(at, width) + lineEnd;
    return text + closing + lineEnd;
}

} // namespace

class CertificateTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCertificateReadsToItsNormalFormAndDigest()
    {
        const QString pem = fixture();
        const QByteArray der = derOf(pem);
        QVERIFY(!der.isEmpty());
        const auto read = certificateFromPem(pem);
        QVERIFY(read);
        QCOMPARE(read->first, wrapped(der, 64, QStringLiteral("\n")));
        QCOMPARE(read->second, QCryptographicHash::hash(der, QCryptographicHash::Sha256));
        QCOMPARE(read->second.size(), 32);
        // Asked again, the same text gives the same answer.
        QCOMPARE(certificateFromPem(pem), read);
    }

    void otherLayoutsReadToTheSameNormalForm()
    {
        const QString pem = fixture();
        const QByteArray der = derOf(pem);
        const auto normal = certificateFromPem(pem);
        QCOMPARE(certificateFromPem(wrapped(der, 76, QStringLiteral("\r\n"))), normal);
        QCOMPARE(certificateFromPem(QStringLiteral("\n\t  ") + wrapped(der, 1000, QStringLiteral(" ")) + QStringLiteral("\n\n")),
            normal);
    }

    void textsThatAreNotOneCertificate_data()
    {
        QTest::addColumn<QString>("text");
        const QString pem = fixture();
        const QByteArray der = derOf(pem);
        QTest::newRow("two certificates") << pem + pem;
        QTest::newRow("non-ASCII comment") << QStringLiteral("é\n") + pem;
        QTest::newRow("non-ASCII inside") << QString(pem).replace(opening.size() + 2, 1, QStringLiteral("é"));
        QTest::newRow("another label") << QString(pem).replace("CERTIFICATE", "PUBLIC KEY");
        QTest::newRow("text after the end") << pem + QStringLiteral("x");
        QTest::newRow("markers only") << opening + closing;
        QTest::newRow("empty") << QString();
        // Padding that leaves set bits over decodes to the same bytes in lax readers.
        QTest::newRow("set bits under the padding") << QString(pem).replace(QStringLiteral("ZQ=="), QStringLiteral("ZR=="));
        QTest::newRow("padding inside") << QString(pem).replace(opening.size() + 5, 1, QStringLiteral("="));
        QTest::newRow("no padding") << QString(pem).replace(QStringLiteral("ZQ=="), QStringLiteral("ZQ"));
        QTest::newRow("a second element after the certificate") << wrapped(der + QByteArray::fromHex("0500"), 64, "\n");
        QTest::newRow("cut short") << wrapped(der.chopped(3), 64, "\n");
        QTest::newRow("not a sequence") << wrapped(QByteArray::fromHex("04020101"), 64, "\n");
        QTest::newRow("long-form length below 128") << wrapped(QByteArray::fromHex("3081050201010500"), 64, "\n");
        QTest::newRow("indefinite length") << wrapped(QByteArray::fromHex("308002010100000000"), 64, "\n");
        QByteArray nested = QByteArray::fromHex("0500");
        for (int depth = 0; depth < 26; ++depth)
            nested = QByteArray::fromHex("30") + char(nested.size()) + nested;
        QTest::newRow("nested 26 deep") << wrapped(nested, 64, "\n");
        QTest::newRow("longer than 20000") << pem + QString(20001 - pem.size(), QLatin1Char('\n'));
    }
    void textsThatAreNotOneCertificate()
    {
        QFETCH(QString, text);
        QVERIFY(!certificateFromPem(text));
    }

    void aCertificateOfJustUnder20000IsStillRead()
    {
        const QString pem = fixture();
        const QString padded = pem + QString(20000 - pem.size(), QLatin1Char('\n'));
        QCOMPARE(padded.size(), 20000);
        QCOMPARE(certificateFromPem(padded), certificateFromPem(pem));
    }
};

QTEST_GUILESS_MAIN(CertificateTextTest)
#include "tst_certificate_text.moc"
