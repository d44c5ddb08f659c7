#include "app/setup_arguments.h"

#include <QTest>

using namespace zorv::ui;

class SetupArgumentsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quoting_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "abc" << "\"abc\"";
        QTest::newRow("empty") << "" << "\"\"";
        QTest::newRow("space") << "a b" << "\"a b\"";
        QTest::newRow("quote") << "a\"b" << "\"a\\\"b\"";
        QTest::newRow("backslash before quote") << "a\\\"b" << "\"a\\\\\\\"b\"";
        QTest::newRow("backslash inside") << "C:\\a\\b" << "\"C:\\a\\b\"";
        QTest::newRow("backslash at the end") << "C:\\dir\\" << "\"C:\\dir\\\\\"";
        QTest::newRow("two at the end") << "x\\\\" << "\"x\\\\\\\\\"";
    }

    void quoting()
    {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(quoteArgument(argument), quoted);
    }

    void onlyTheInstallListIsAllowed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("install") << QStringList{"--install", "p.exe", "--version", "1.2.3"} << true;
        QTest::newRow("no package") << QStringList{"--install", "", "--version", "1.2.3"} << false;
        QTest::newRow("no version") << QStringList{"--install", "p.exe", "--version", ""} << false;
        QTest::newRow("other word") << QStringList{"--Install", "p.exe", "--version", "1"} << false;
        QTest::newRow("longer") << QStringList{"--install", "p.exe", "--version", "1", "x"} << false;
        QTest::newRow("shorter") << QStringList{"--install", "p.exe"} << false;
        QTest::newRow("zero character") << QStringList{"--install", QString("p") + QChar(0) + "x", "--version", "1"} << false;
    }

    void onlyTheInstallListIsAllowed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, allowed);
        QCOMPARE(setupArgumentsAllowed(arguments), allowed);
        QCOMPARE(setupCommandLine(QStringLiteral("/opt/zorv-setup"), arguments).isEmpty(), !allowed);
    }

    void theRelayWordFollowsTheProgram()
    {
        QCOMPARE(setupCommandLine(QStringLiteral("C:\\Program Files\\zorv-setup.exe"),
                                  {"--install", "C:\\t\\pkg.msix", "--version", "0.3.0"}),
                 QStringLiteral("\"C:\\Program Files\\zorv-setup.exe\" --relay \"--install\" \"C:\\t\\pkg.msix\" "
                                "\"--version\" \"0.3.0\""));
        QVERIFY(setupCommandLine(QString(), {"--install", "p", "--version", "1"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(SetupArgumentsTest)
#include "tst_setup_arguments.moc"
