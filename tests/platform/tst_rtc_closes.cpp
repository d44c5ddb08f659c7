// The WebRTC layer lets go of everything a connection held: connections deleted right after
// they took the far end's answer leave no descriptor open.
#include "platform/rtc/rtc.h"
#include "support/rtc_record.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

#include <chrono>
#include <thread>

namespace rtc = zorv::platform::rtc;

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// Waits up to timeoutMs for the condition, looking every millisecond: gathering on loopback
// takes a few milliseconds, and the 50 ms step of QTRY_* would spend most of each meeting
// asleep after it was already done. Whether it holds at the end.
template <class Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An offering and an answering connection of the layer's own meet, and both are deleted the
// moment the offering one took the answer.
void meetAndClose()
{
    RtcRecord& record = RtcRecord::the();
    const int offering = rtc::makeConnection({{"127.0.0.1"}, 0});
    const int track = rtc::addTrack(offering, videoDescription);
    const int channel = rtc::addChannel(offering, "rpc");
    QVERIFY(offering > 0 && track > 0 && channel > 0);
    RtcRecord::listen(offering, track, {channel});
    QCOMPARE(rtc::startLocalDescription(offering, rtc::DescriptionKind::Offer), 0);
    QVERIFY(waitFor([&] { return record.gatheringComplete(offering); }, 10000));
    const int answering = rtc::makeConnection({{"127.0.0.1"}, 0});
    QVERIFY(answering > 0);
    RtcRecord::listen(answering, -1, {});
    QList<QByteArray> candidates;
    const QByteArray offer = withoutCandidates(localText(offering), candidates);
    QCOMPARE(rtc::setRemoteDescription(answering, offer.constData(), rtc::DescriptionKind::Offer), 0);
    QCOMPARE(rtc::startLocalDescription(answering, rtc::DescriptionKind::Answer), 0);
    QVERIFY(waitFor([&] { return record.gatheringComplete(answering); }, 10000));
    const QByteArray answer = withoutCandidates(localText(answering), candidates);
    QCOMPARE(rtc::setRemoteDescription(offering, answer.constData(), rtc::DescriptionKind::Answer), 0);
    QCOMPARE(rtc::deleteConnection(offering), 0);
    QCOMPARE(rtc::deleteConnection(answering), 0);
}

} // namespace

class RtcCloses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quickClosesLeaveNothingOpen()
    {
        meetAndClose();  // what the layer keeps for the process (its thread, its context)
        const int before = openDescriptors();
        for (int i = 0; i < 200 && !QTest::currentTestFailed(); ++i)
            meetAndClose();
        QTRY_VERIFY_WITH_TIMEOUT(openDescriptors() <= before + 2, 10000);
    }
};

QTEST_GUILESS_MAIN(RtcCloses)
#include "tst_rtc_closes.moc"
