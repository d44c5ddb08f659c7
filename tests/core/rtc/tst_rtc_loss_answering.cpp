// test-links: libavcodec libavutil
// The answering side under loss: a werift far end offers through a lossy relay, the program answers.
#include "rtc_loss.h"

class RtcLossAnsweringTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void picturesUnderLoss_data()
    {
        QTest::addColumn<double>("loss");
        QTest::addColumn<double>("leastShown");
        QTest::newRow("answering, 1% lost") << 0.01 << 0.7;
        QTest::newRow("answering, 2% lost") << 0.02 << 0.5;
    }
    void picturesUnderLoss() { rtc_loss::picturesUnderLoss(false); }
};

QTEST_GUILESS_MAIN(RtcLossAnsweringTest)
#include "tst_rtc_loss_answering.moc"
