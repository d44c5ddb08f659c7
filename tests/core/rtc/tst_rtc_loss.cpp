// test-links: libavcodec libavutil
// The offering side under loss: the program offers, a werift far end answers through a lossy relay.
#include "rtc_loss.h"

class RtcLossTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturesUnderLoss_data()
    {
        QTest::addColumn<double>("loss");
        QTest::addColumn<double>("leastShown");
        QTest::newRow("offering, 1% lost") << 0.01 << 0.7;
        QTest::newRow("offering, 2% lost") << 0.02 << 0.5;
    }
    void picturesUnderLoss() { rtc_loss::picturesUnderLoss(true); }
};

QTEST_GUILESS_MAIN(RtcLossTest)
#include "tst_rtc_loss.moc"
