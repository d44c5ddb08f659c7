// The one-line display text every driver makes of a device's words.
#include "core/json/json_short_text.h"

#include <QTest>

using zorv::core::json::displayLine;

class TestJsonShortText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void displayLine_data()
    {
        QTest::addColumn<QString>("whole");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("line");
        QTest::newRow("controls and format characters blanked, runs folded")
            << QStringLiteral("  0.4\u0007.8\u202e\u007f-dev\n ") << 40 << QStringLiteral("0.4 .8 -dev");
        QTest::newRow("cut just after a blank keeps no blank at the end")
            << QStringLiteral("abc\u007fdef") << 4 << QStringLiteral("abc");
        QTest::newRow("cut inside a pair keeps the pair out")
            << QStringLiteral("ab\U0001F600") << 3 << QStringLiteral("ab");
        QTest::newRow("no room") << QStringLiteral("abc") << 0 << QString();
    }
    void displayLine()
    {
        QFETCH(QString, whole);
        QFETCH(int, limit);
        QFETCH(QString, line);
        QCOMPARE(::displayLine(whole, limit), line);
    }
};

QTEST_GUILESS_MAIN(TestJsonShortText)
#include "tst_json_short_text.moc"
