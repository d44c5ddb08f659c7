// test-needs: keyring display
// test-links: x11
// The enlarged console of a server behind a Redfish controller whose console goes away, in the real program: the binary in a
// throwaway profile, the console (the fakes', on an Xvnc of its own) read as a screen reader reads
// it and its card looked at on the screen.
#include "support/console_goes.h"

#include <QTest>

class ControllerConsoleGoesInTheProgramTest : public QObject {
    Q_OBJECT

    ServerConsoles consoles;

private Q_SLOTS:
    void initTestCase()
    {
        const QString trouble =
            consoles.start(QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c78"), QStringLiteral("pg-pass3"));
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    }

    void anEnlargedConsoleSaysItsServerWent() { enlargedConsoleSaysItsServerWent(consoles, ConsoleOf::controller); }
};

QTEST_MAIN(ControllerConsoleGoesInTheProgramTest)
#include "tst_controller_console_goes_in_the_program.moc"
