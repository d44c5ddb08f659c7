#pragma once

// Both WebRTC sides against a werift far end through a relay of the test's own that loses a
// share of the RTP and RTCP datagrams, and the first key picture's last packet: the lost
// packets are asked for again, the first key picture is shown, most pictures are shown, and
// none that lost a packet is shown as whole.
#include "core/rtc/rtc_offer.h"
#include "core/rtc/rtc_receiver.h"
#include "support/h264_decoder.h"
#include "support/lossy_relay.h"
// The werift far end of the layer's own tests, compiled in here rather than into every test.
#include "../platform/support/far_end.cpp"
#include "tests/build_paths.h"

#include <QSignalSpy>
#include <QTest>

using zorv::core::WebRtcOffer;
using zorv::core::WebRtcReceiver;
using zorv::test::H264Decoder;
using zorv::test::LossyRelay;

namespace rtc_loss {

inline constexpr int picturesSent = 240;  // eight seconds

// The far end sends a busy picture (several packets to a picture, a key picture every
// second, key-frame requests ignored), picturesSent of them, then says how many NACKs came;
// it says when each picture's last packet went.
inline FarEnd::Program werift(const char* role)
{
    qputenv("ZORV_SEND_TIMES", "1");
    return {QStringLiteral("node"),
            {zorv::test::sourcePath(u"/tests/peers/werift/peer.mjs"), QString::fromLatin1(role),
             QStringLiteral("baseline"), QStringLiteral("periodic"), QStringLiteral("busy"),
             QString::number(picturesSent)}};
}

inline WebRtcOffer::Settings offerSettings()
{
    WebRtcOffer::Settings s;
    s.profiles = {"profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1"};
    s.channels = {{"rpc", true, 65536}};
    s.loopbackAllowed = true;
    s.offerWaitMs = 10000;
    return s;
}

// The row's loss on the one side; the far end takes the other.
inline void picturesUnderLoss(bool offering)
{
    QFETCH(double, loss);
    QFETCH(double, leastShown);
    LossyRelay relay(loss, 20261217, true);
    FarEnd far(werift(offering ? "answerer" : "offerer"));
    WebRtcOffer offer(offerSettings());
    WebRtcReceiver receiver({64, true});
    std::unique_ptr<QSignalSpy> pictures;
    std::unique_ptr<QSignalSpy> failed;
    if (offering) {
        pictures = std::make_unique<QSignalSpy>(&offer, &WebRtcOffer::pictureCame);
        failed = std::make_unique<QSignalSpy>(&offer, &WebRtcOffer::failed);
        QSignalSpy ready(&offer, &WebRtcOffer::offerReady);
        QVERIFY(offer.open());
        QVERIFY(ready.wait(15000));
        far.tell({{QStringLiteral("offer"), QString::fromUtf8(relay.offerViaRelay(ready.first().first().toByteArray()))}});
        const QByteArray answer = far.waitFor(QStringLiteral("answer"))[QStringLiteral("answer")].toString().toUtf8();
        QVERIFY(offer.takeAnswer(relay.answerViaRelay(answer)));
    } else {
        pictures = std::make_unique<QSignalSpy>(&receiver, &WebRtcReceiver::pictureCame);
        failed = std::make_unique<QSignalSpy>(&receiver, &WebRtcReceiver::failed);
        QSignalSpy ready(&receiver, &WebRtcReceiver::answerReady);
        const QByteArray text = far.waitFor(QStringLiteral("offer"))[QStringLiteral("offer")].toString().toUtf8();
        QVERIFY(receiver.answer(relay.offerViaRelay(text)));
        QVERIFY(ready.wait(15000));
        far.tell({{QStringLiteral("answer"), QString::fromUtf8(relay.answerViaRelay(ready.first().first().toByteArray()))}});
    }

    const QJsonObject done = far.waitFor(QStringLiteral("done"), 60000);
    QVERIFY(!done.isEmpty());
    // The last pictures may still wait for a packet asked for again.
    QTest::qWait(500);
    const double shown = double(pictures->size()) / picturesSent;
    qInfo("%s: %d of %d pictures shown (%.0f%%); the relay lost %llu of %llu packets; %d NACKs came, "
          "%d packets were sent again",
          QTest::currentDataTag(), int(pictures->size()), picturesSent, shown * 100, relay.lost(),
          relay.lost() + relay.carried(), done[QStringLiteral("nacks")].toInt(),
          done[QStringLiteral("resent")].toInt());
    QVERIFY(relay.lost() > 0);

    // No picture that lost a packet is handed out: every one decodes clean.
    H264Decoder decoder;
    QVERIFY(decoder.opened);
    for (const QList<QVariant>& picture : std::as_const(*pictures))
        decoder.feed(picture[0].toByteArray());
    decoder.finish();
    QCOMPARE(decoder.frames, int(pictures->size()));
    QVERIFY2(decoder.sound(QSize(640, 360)), qPrintable(QStringLiteral("refused %1, corrupt %2, complaints %3")
                                                            .arg(decoder.refused)
                                                            .arg(decoder.corrupt)
                                                            .arg(decoder.complaints)));
    // The first key picture's last packet, missed only once the next picture began, was
    // asked for and came back behind that picture's packets: the key picture is shown
    // within the jitter buffer's wait (200 ms), not with the next one a second later.
    const qint64 firstSentUs = qint64(far.waitFor(QStringLiteral("sentSeq"), 0)[QStringLiteral("at")].toDouble());
    QVERIFY(firstSentUs > 0);
    QVERIFY(pictures->at(0)[1].toBool());
    const qint64 firstLateUs = pictures->at(0)[2].toLongLong() - firstSentUs;
    QVERIFY2(firstLateUs < 500000, qPrintable(QStringLiteral("the first picture came %1 ms after it went")
                                                  .arg(firstLateUs / 1000)));
    // Lost packets were asked for and sent again, and most pictures were shown.
    QVERIFY(done[QStringLiteral("resent")].toInt() > 0);
    QVERIFY2(shown >= leastShown, qPrintable(QString::number(shown)));
    QCOMPARE(failed->size(), 0);
}

} // namespace rtc_loss
