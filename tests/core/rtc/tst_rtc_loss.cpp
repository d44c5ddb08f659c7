// test-links: libavcodec libavutil
// The offering side under loss: the program offers, a werift far end answers through a lossy relay.
#include "rtc_loss.h"

class RtcLossTest : public QObject {
    Q_OBJECT

    const QList<rtc_loss::Row> rows = {
        {"offering, 1% lost", 0.01, 0.7},
        {"offering, 2% lost", 0.02, 0.5},
    };
    rtc_loss::Runs runs;

private Q_SLOTS:
    void initTestCase() { runs.start(true, rows); }
    void cleanupTestCase() { runs.clear(); }
    void picturesUnderLoss_data() { rtc_loss::addRows(rows); }
    void picturesUnderLoss() { rtc_loss::picturesUnderLoss(runs); }
};

QTEST_GUILESS_MAIN(RtcLossTest)
#include "tst_rtc_loss.moc"
