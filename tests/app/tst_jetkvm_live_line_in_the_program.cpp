// test-needs: keyring display
// test-links: x11
// The live line of a JetKVM console in the real program, read as a screen reader reads it, on
// a healthy stream: not live, truly, while the machine catches up, then live, dropping no more
// pictures than its rate leaves out (see support/live_line.h). Run once on each drawing road (ZORV_RENDERER=software for
// the second).
#include "support/live_line.h"

class JetkvmLiveLineInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aHealthyStreamReadsLive() { live_line::theLineSaysWhatIsShown(0); }
};

QTEST_MAIN(JetkvmLiveLineInTheProgramTest)
#include "tst_jetkvm_live_line_in_the_program.moc"
