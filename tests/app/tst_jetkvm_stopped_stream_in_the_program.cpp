// test-needs: keyring display
// test-links: x11
// A JetKVM console's stream that stops for 5 s in the real program: the live line says the screen
// is not live with the true age of the picture shown, and the picture says so over itself, until
// the stream goes on (see support/live_line.h). Run once on each drawing road (ZORV_RENDERER=software
// for the second).
#include "support/live_line.h"

class JetkvmStoppedStreamInTheProgramTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStopOfFiveSecondsIsNotLive() { live_line::aStopIsNotLive(5000); }
};

QTEST_MAIN(JetkvmStoppedStreamInTheProgramTest)
#include "tst_jetkvm_stopped_stream_in_the_program.moc"
