// test-links: libavcodec libavutil
// The answering side under loss: a werift far end offers through a lossy relay, the program answers.
#include "rtc_loss.h"

class RtcLossAnsweringTest : public QObject {
    Q_OBJECT

    const QList<rtc_loss::Row> rows = {
        {"answering, 1% lost", 0.01, 0.7},
        {"answering, 2% lost", 0.02, 0.5},
    };
    rtc_loss::Runs runs;

private Q_SLOTS:
    void initTestCase() { runs.start(false, rows); }
    void cleanupTestCase() { runs.clear(); }
    void picturesUnderLoss_data() { rtc_loss::addRows(rows); }
    void picturesUnderLoss() { rtc_loss::picturesUnderLoss(runs); }
};

QTEST_GUILESS_MAIN(RtcLossAnsweringTest)
#include "tst_rtc_loss_answering.moc"
