#include "base/result.h"
#include "base/wiped_text.h"
#include "core/rfb/vnc_answer.h"

#include <QTest>

using zorv::rfb::VncAnswer;

namespace {

VncAnswer twice(const char* hex8)
{
    const QByteArray half = QByteArray::fromHex(hex8);
    VncAnswer block{};
    for (int i = 0; i < 16; ++i)
        block[std::size_t(i)] = std::uint8_t(half[i % 8]);
    return block;
}

VncAnswer answerOf(QString password, const VncAnswer& challenge)
{
    return zorv::rfb::vncPasswordAnswer(zorv::base::WipedText(password), challenge).value();
}

} // namespace

class VncAnswerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void desKnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        // FIPS 81 / the classic worked example, and a vector whose key's parity bits are all wrong.
        QTest::newRow("worked example") << QByteArray("133457799bbcdff1") << QByteArray("0123456789abcdef") << QByteArray("85e813540f0ab405");
        QTest::newRow("zero key") << QByteArray("0000000000000000") << QByteArray("0000000000000000") << QByteArray("8ca64de9c1b123a7");
        QTest::newRow("parity ignored") << QByteArray("0101010101010101") << QByteArray("0000000000000000") << QByteArray("8ca64de9c1b123a7");
    }
    void desKnownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        // The answer reverses the bits of each password byte into the key: reverse them first.
        QByteArray password = QByteArray::fromHex(key);
        for (char& c : password) {
            std::uint8_t b = std::uint8_t(c), r = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (b & (1 << bit))
                    r |= std::uint8_t(0x80 >> bit);
            c = char(r);
        }
        const auto answer = zorv::rfb::vncAnswer(password, twice(plain.constData()));
        QVERIFY(answer.ok());
        QCOMPARE(answer.value(), twice(cipher.constData()));
    }

    void keyIsTheFirstEightBytesReversed()
    {
        std::uint8_t key[8];
        zorv::rfb::vncKey("abc", 3, key);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(key), 8), QByteArray::fromHex("8646c60000000000"));
        const VncAnswer challenge = twice("0011223344556677");
        QCOMPARE(answerOf(QStringLiteral("12345678"), challenge), answerOf(QStringLiteral("12345678and more"), challenge));
        // The eighth and ninth bytes are one character: only its first byte counts.
        QCOMPARE(answerOf(QStringLiteral("1234567\u00e9"), challenge), answerOf(QStringLiteral("1234567\u00e8"), challenge));
        QVERIFY(answerOf(QStringLiteral("1234567"), challenge) != answerOf(QStringLiteral("1234567\u00e9"), challenge));
    }

    void halfASurrogateIsNoPassword()
    {
        for (const QString& password : {QString(QChar(0xd800)), QString(QStringLiteral("ab") + QChar(0xdc00))}) {
            QString copy = password;
            const auto answer = zorv::rfb::vncPasswordAnswer(zorv::base::WipedText(copy), twice("0000000000000000"));
            QVERIFY(!answer.ok());
            QCOMPARE(answer.error().codeText(), QStringLiteral("devozid:not_a_password"));
        }
        QString pair = QStringLiteral("\U0001F600");
        QVERIFY(zorv::rfb::vncPasswordAnswer(zorv::base::WipedText(pair), twice("0000000000000000")).ok());
    }
};

QTEST_GUILESS_MAIN(VncAnswerTest)
#include "tst_vnc_answer.moc"
