// test-needs: keyring display
// test-links: x11
// The enlarged console of a plain VNC server that goes away, in the real program: the binary in a
// throwaway profile, the server a real Xvnc, the console read as a screen reader reads it and its
// card looked at on the screen. Under the dimmed last picture, its live line says why the screen
// is not shown, as the consoles behind a controller and of a Proxmox guest do, not that it is live.
#include "support/console_goes.h"

#include <QTest>

class VncConsoleGoesInTheProgramTest : public QObject {
    Q_OBJECT

    ServerConsoles consoles;

private Q_SLOTS:
    void initTestCase()
    {
        const QString trouble =
            consoles.start(QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c7a"), QStringLiteral("pg-pass5"));
        QVERIFY2(trouble.isEmpty(), qPrintable(trouble));
    }

    void anEnlargedConsoleSaysItsServerWent() { enlargedConsoleSaysItsServerWent(consoles, ConsoleOf::vncServer); }
};

QTEST_MAIN(VncConsoleGoesInTheProgramTest)
#include "tst_vnc_console_goes_in_the_program.moc"
