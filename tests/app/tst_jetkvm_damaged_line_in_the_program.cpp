// test-needs: keyring display
// test-links: x11
// The live line of a JetKVM console in the real program, read as a screen reader reads it, on
// one picture in 7 damaged: the picture that stands is said to be old, not live (see support/live_line.h). Run once on each drawing road (ZORV_RENDERER=software for
// the second).
#include "support/live_line.h"

class JetkvmDamagedLineInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aDamagedStreamReadsNotLive() { live_line::theLineSaysWhatIsShown(7); }
};

QTEST_MAIN(JetkvmDamagedLineInTheProgramTest)
#include "tst_jetkvm_damaged_line_in_the_program.moc"
