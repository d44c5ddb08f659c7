// test-needs: keyring display
// test-links: x11
// A JetKVM console's stream that stops for 20 s in the real program: never Live over the stopped
// stream, the picture shown said to be as old as it is, until the stream goes on or the program's
// new session sends again (see support/live_line.h). Run once on each drawing road
// (ZORV_RENDERER=software for the second).
#include "support/live_line.h"

class JetkvmLongStopInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStopOfTwentySecondsIsNotLive() { live_line::aStopIsNotLive(20000); }
};

QTEST_MAIN(JetkvmLongStopInTheProgramTest)
#include "tst_jetkvm_long_stop_in_the_program.moc"
