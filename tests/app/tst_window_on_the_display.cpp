// test-needs: display
// The program's window on the display it is started on, from shells that chose a Qt platform of
// their own: the demo (tools/demo, as `make demo` runs it) started from a test shell that left
// QT_QPA_PLATFORM=offscreen set still shows the program's wall window, mapped, on this bare
// screen with no window manager; and the program started on a platform that draws for no screen
// ends at once, saying on standard error what to change, rather than sitting unseen in its loop.
#include "support/demo_run.h"
#include "support/program_rig.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

class WindowOnTheDisplayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theDemoShowsTheWindowWhateverPlatformItsShellChose()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        DemoRun demo;
        QVERIFY(demo.start(environment));

        // The peers start first; then the program, whose window is mapped at once.
        const QDeadlineTimer limit(30000);
        const std::optional<qint64> program = demo.waitForProgram(int(limit.remainingTime()));
        QVERIFY2(program, demo.errors().constData());
        const std::optional<QString> window = ProgramRig::waitForWindow(*program, int(limit.remainingTime()));
        QVERIFY2(window, demo.errors().constData());
        QVERIFY(demo.running());
    }

    void aPlatformForNoScreenEndsTheStartSayingSo_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("advice");
        QTest::newRow("offscreen, from the shell's variable")
            << QStringLiteral("offscreen") << QStringList() << QStringLiteral("offscreen")
            << QStringLiteral("QT_QPA_PLATFORM is \"offscreen\" here; unset it, or set it to xcb, to open it on the "
                              "display");
        QTest::newRow("minimal, among others to try")
            << QStringLiteral("minimal;xcb") << QStringList() << QStringLiteral("minimal")
            << QStringLiteral("QT_QPA_PLATFORM is \"minimal;xcb\" here");
        QTest::newRow("offscreen, from the command line")
            << QStringLiteral("xcb") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
            << QStringLiteral("offscreen")
            << QStringLiteral("start Zorv without \"-platform offscreen\" to open it on the display");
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

    void noDisplayEndsTheStartSayingSo_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("told");
        const QString unset = QStringLiteral("Zorv: there is no display to open its window on: DISPLAY is not set.");
        const QString closed = QStringLiteral("Zorv: there is no display to open its window on: the X display DISPLAY "
                                              "names (\"%1\") did not open");
        const QString waylandOnly = QStringLiteral("DISPLAY is not set, and Zorv shows its window on an X display, "
                                                   "not on the Wayland display WAYLAND_DISPLAY names (\"wayland-9\")");
        // A display of this screen's machine that no X server serves: a session that ended.
        int free = 150;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)))
            ++free;
        const QString nobody = QStringLiteral(":%1").arg(free);
        QTest::newRow("Qt's own choice") << QString() << QString() << QString() << unset;
        QTest::newRow("xcb chosen") << QStringLiteral("xcb") << QString() << QString() << unset;
        QTest::newRow("a display nobody serves") << QString() << nobody << QString() << closed.arg(nobody);
        QTest::newRow("a display nobody serves, xcb chosen")
            << QStringLiteral("xcb") << nobody << QString() << closed.arg(nobody);
        // A DISPLAY an ssh login left, its forwarding gone.
        QTest::newRow("a stale forwarded display") << QString() << QStringLiteral("localhost:97.0") << QString()
                                                   << closed.arg(QStringLiteral("localhost:97.0"));
        QTest::newRow("no display name") << QString() << QStringLiteral("not a display") << QString()
                                         << closed.arg(QStringLiteral("not a display"));
        QTest::newRow("only a Wayland display") << QString() << QString() << QStringLiteral("wayland-9") << waylandOnly;
        QTest::newRow("a Wayland display beside one nobody serves")
            << QString() << nobody << QStringLiteral("wayland-9") << closed.arg(nobody);
        // Wayland chosen where Qt has no Wayland platform: the X display there is not tried.
        QTest::newRow("Wayland chosen") << QStringLiteral("wayland") << QString::fromLocal8Bit(qgetenv("DISPLAY"))
                                        << QStringLiteral("wayland-9")
                                        << "Zorv: there is no display to open its window on: QT_QPA_PLATFORM is "
                                           "\"wayland\" here, and Qt's Wayland platform is not installed";
    }
    // Started where no display it can open is named (no DISPLAY, one that does not open, only a
    // Wayland display), the program ends with an error and a line of its own, rather than Qt's
    // abort that speaks of reinstalling it.
    void noDisplayEndsTheStartSayingSo()
    {
        QFETCH(QString, variable);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, told);
        ProgramRig rig;
        for (const auto& [name, value] : {std::pair(QStringLiteral("DISPLAY"), display),
                                          std::pair(QStringLiteral("WAYLAND_DISPLAY"), wayland),
                                          std::pair(QStringLiteral("QT_QPA_PLATFORM"), variable)}) {
            if (value.isEmpty())
                rig.environment.remove(name);
            else
                rig.environment.insert(name, value);
        }
        const auto program = rig.start();
        const std::optional<int> code = ProgramRig::waitForEnd(*program, 10000);
        const QString errors = QString::fromUtf8(program->readAllStandardError());
        if (!code)
            program->kill();
        QVERIFY2(code, "it went on running without a display");
        QVERIFY2(program->exitStatus() == QProcess::NormalExit, qUtf8Printable(errors));
        QCOMPARE(*code, 1);
        QVERIFY2(errors.contains(told), qUtf8Printable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("Reinstalling")), qUtf8Printable(errors));
    }
};

QTEST_MAIN(WindowOnTheDisplayTest)
#include "tst_window_on_the_display.moc"
