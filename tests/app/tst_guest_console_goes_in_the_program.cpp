// test-needs: keyring display
// test-links: x11
// The enlarged console of a Proxmox VE guest whose console goes away, in the real program: the binary in a
// throwaway profile, the console (the fakes', on an Xvnc of its own) read as a screen reader reads
// it and its card looked at on the screen.
#include "support/console_goes.h"

#include <QTest>

class GuestConsoleGoesInTheProgramTest : public QObject {
    Q_OBJECT

    ServerConsoles consoles;

private Q_SLOTS:
    void initTestCase()
    {
        const QString trouble =
            consoles.start(QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c79"), QStringLiteral("pg-pass4"));
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    }

    void anEnlargedConsoleSaysItsServerWent() { enlargedConsoleSaysItsServerWent(consoles, ConsoleOf::guest); }
};

QTEST_MAIN(GuestConsoleGoesInTheProgramTest)
#include "tst_guest_console_goes_in_the_program.moc"
