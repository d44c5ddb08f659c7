// test-needs: display
// The program's window on the display it is started on, from shells that chose a Qt platform of
// their own: started on a platform that draws for no screen, the program ends at once, saying
// on standard error what to change, rather than sitting unseen in its loop.
#include "support/program_rig.h"

#include <QTest>

class WindowOnTheDisplayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPlatformForNoScreenEndsTheStartSayingSo_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("advice");
        QTest::newRow("offscreen, from the shell's variable")
            << QStringLiteral("offscreen") << QStringList() << QStringLiteral("offscreen")
            << QStringLiteral("QT_QPA_PLATFORM is \"offscreen\" here: unset it, or set it to xcb");
        QTest::newRow("minimal, among others to try")
            << QStringLiteral("minimal;xcb") << QStringList() << QStringLiteral("minimal")
            << QStringLiteral("QT_QPA_PLATFORM is \"minimal;xcb\" here");
        QTest::newRow("offscreen, from the command line")
            << QStringLiteral("xcb") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
            << QStringLiteral("offscreen") << QStringLiteral("start it without \"-platform offscreen\"");
    }
    void aPlatformForNoScreenEndsTheStartSayingSo()
    {
        QFETCH(QString, variable);
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, advice);
        ProgramRig rig;
        rig.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), variable);
        const auto program = rig.start(arguments);
        const std::optional<int> code = ProgramRig::waitForEnd(*program, 10000);
        const QString errors = QString::fromUtf8(program->readAllStandardError());
        if (!code)
            program->kill();
        QVERIFY2(code, "it went on running with its window on no screen");
        QCOMPARE(*code, 1);
        QVERIFY2(errors.contains(QStringLiteral("Qt's \"%1\" platform draws windows for no screen").arg(platform)),
                 qUtf8Printable(errors));
        QVERIFY2(errors.contains(advice), qUtf8Printable(errors));
    }
};

QTEST_MAIN(WindowOnTheDisplayTest)
#include "tst_window_on_the_display.moc"
