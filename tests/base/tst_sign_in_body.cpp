#include "base/sign_in_body.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTest>

using zorv::base::BodyField;
using zorv::base::formBody;
using zorv::base::jsonBody;

class SignInBodyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jsonEscapes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("quote") << QByteArray("password") << QStringLiteral("a\"b")
                               << QByteArray("{\"password\":\"a\\\"b\"}");
        QTest::newRow("short escapes")
            << QByteArray("p") << QString::fromUtf16(u"\b\t\n\f\r\\")
            << QByteArray("{\"p\":\"\\b\\t\\n\\f\\r\\\\\"}");
        QTest::newRow("other controls")
            << QByteArray("p") << QString::fromUtf16(u"\x0B\x01\x1F")
            << QByteArray("{\"p\":\"\\u000b\\u0001\\u001f\"}");
        QTest::newRow("kept as they are")
            << QByteArray("p") << QString::fromUtf16(u"/\x7F\x00E9\xD83D\xDE00")
            << QByteArray("{\"p\":\"/\x7F\xC3\xA9\xF0\x9F\x98\x80\"}");
        QTest::newRow("lone surrogates")
            << QByteArray("p") << QString::fromUtf16(u"\xD800x\xDCFF")
            << QByteArray("{\"p\":\"\\ud800x\\udcff\"}");
        QTest::newRow("name escaped")
            << QByteArray("a\"\\\n\x01\xC3\xA9") << QString()
            << QByteArray("{\"a\\\"\\\\\\n\\u0001\xC3\xA9\":\"\"}");
    }

    void jsonEscapes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, body);
        const QByteArray made = jsonBody({{name, value}});
        QCOMPARE(made, body);
        QCOMPARE(made.capacity(), made.size());
    }

    void jsonKeepsTheFieldOrder()
    {
        QCOMPARE(jsonBody({{"user", u"admin"}, {"passwd", u"x y"}}),
                 QByteArray("{\"user\":\"admin\",\"passwd\":\"x y\"}"));
        QCOMPARE(jsonBody(std::span<const BodyField>()), QByteArray("{}"));
    }

    void formEscapes_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("unreserved kept")
            << QStringLiteral("AZaz09-._~") << QByteArray("AZaz09-._~");
        QTest::newRow("space and reserved")
            << QStringLiteral(" +&=%/?#") << QByteArray("%20%2B%26%3D%25%2F%3F%23");
        QTest::newRow("every byte of a character")
            << QString::fromUtf16(u"\x00FC\xD83D\xDE00") << QByteArray("%C3%BC%F0%9F%98%80");
        QTest::newRow("controls") << QString::fromUtf16(u"\n\x7F") << QByteArray("%0A%7F");
        QTest::newRow("lone surrogate dropped")
            << QString::fromUtf16(u"a\xD800" u"b\xDC00") << QByteArray("ab");
    }

    void formEscapes()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        QCOMPARE(formBody({{"v", value}}), QByteArray("v=") + written);
    }

    void formJoinsPairsWithNamesAsTheyStand()
    {
        const QByteArray made =
            formBody({{"user", u"a b"}, {"note", QStringView(u"p&w=\x00FC")}, {"x y", u""}});
        QCOMPARE(made, QByteArray("user=a%20b&note=p%26w%3D%C3%BC&x y="));
        QCOMPARE(made.capacity(), made.size());
        QVERIFY(formBody(std::span<const BodyField>()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SignInBodyTest)
#include "tst_sign_in_body.moc"
