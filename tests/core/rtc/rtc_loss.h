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

#include <chrono>
#include <future>
#include <memory>
#include <utility>
#include <vector>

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

// One row: its tag, the share of packets the relay loses, and the least share of the
// pictures that must be shown.
struct Row {
    const char* tag;
    double loss;
    double leastShown;
};

// The table of rows; each row's run is made from its Row, the loss named in its tag.
inline void addRows(const QList<Row>& rows)
{
    QTest::addColumn<double>("leastShown");
    for (const Row& row : rows)
        QTest::newRow(row.tag) << row.leastShown;
}

// One row's connection: the relay at the row's loss, the far end on the other side of it,
// and the program's side, with the pictures and failures that came to it.
struct Run {
    Run(bool offering, double loss)
        : offering(offering), relay(loss, 20261217, true), far(werift(offering ? "answerer" : "offerer")),
          offer(offerSettings()), receiver({64, true})
    {
        if (offering) {
            pictures = std::make_unique<QSignalSpy>(&offer, &WebRtcOffer::pictureCame);
            failed = std::make_unique<QSignalSpy>(&offer, &WebRtcOffer::failed);
        } else {
            pictures = std::make_unique<QSignalSpy>(&receiver, &WebRtcReceiver::pictureCame);
            failed = std::make_unique<QSignalSpy>(&receiver, &WebRtcReceiver::failed);
        }
    }

    // Hands the descriptions over through the relay; the far end sends once connected.
    // What went wrong, or nothing.
    QString connect()
    {
        if (offering) {
            QSignalSpy ready(&offer, &WebRtcOffer::offerReady);
            if (!offer.open())
                return QStringLiteral("the offer did not open");
            if (!ready.wait(15000))
                return QStringLiteral("no offer came");
            far.tell({{QStringLiteral("offer"), QString::fromUtf8(relay.offerViaRelay(ready.first().first().toByteArray()))}});
            const QByteArray answer = far.waitFor(QStringLiteral("answer"))[QStringLiteral("answer")].toString().toUtf8();
            if (!offer.takeAnswer(relay.answerViaRelay(answer)))
                return QStringLiteral("the far end's answer was not taken");
        } else {
            QSignalSpy ready(&receiver, &WebRtcReceiver::answerReady);
            const QByteArray text = far.waitFor(QStringLiteral("offer"))[QStringLiteral("offer")].toString().toUtf8();
            if (!receiver.answer(relay.offerViaRelay(text)))
                return QStringLiteral("the far end's offer was not answered");
            if (!ready.wait(15000))
                return QStringLiteral("no answer came");
            far.tell({{QStringLiteral("answer"), QString::fromUtf8(relay.answerViaRelay(ready.first().first().toByteArray()))}});
        }
        return {};
    }

    const bool offering;
    LossyRelay relay;
    FarEnd far;
    WebRtcOffer offer;
    WebRtcReceiver receiver;
    std::unique_ptr<QSignalSpy> pictures;
    std::unique_ptr<QSignalSpy> failed;
    QString trouble;  // what went wrong connecting
};

// Every row's run, started together before the first row: the far end sends its pictures in
// real time, eight seconds a run, and the rows' runs go by at once rather than one after
// the other. Each row then takes its own run and checks it.
class Runs {
public:
    void start(bool offering, const QList<Row>& rows)
    {
        // The far ends start up (node, and ffmpeg making the clip) side by side; then each
        // run is connected in turn, in the rows' order.
        for (const Row& row : rows)
            runs.emplace_back(QByteArray(row.tag), std::make_unique<Run>(offering, row.loss));
        for (auto& [tag, run] : runs)
            run->trouble = run->connect();
    }

    // The current row's run, no longer kept here: it ends with the row.
    std::unique_ptr<Run> take()
    {
        for (auto& [tag, run] : runs)
            if (tag == QTest::currentDataTag())
                return std::move(run);
        return {};
    }

    void clear() { runs.clear(); }

private:
    std::vector<std::pair<QByteArray, std::unique_ptr<Run>>> runs;
};

// The row's loss on the one side; the far end takes the other.
inline void picturesUnderLoss(Runs& runs)
{
    QFETCH(double, leastShown);
    const std::unique_ptr<Run> run = runs.take();
    QVERIFY(run);
    QVERIFY2(run->trouble.isEmpty(), qPrintable(run->trouble));
    LossyRelay& relay = run->relay;
    FarEnd& far = run->far;

    const QJsonObject done = far.waitFor(QStringLiteral("done"), 60000);
    QVERIFY(!done.isEmpty());
    // The last pictures may still wait for a packet asked for again; once every picture
    // sent has come there is none to wait for.
    (void)QTest::qWaitFor([&] { return run->pictures->size() >= picturesSent; }, 500);
    const QList<QList<QVariant>> pictures = *run->pictures;
    const double shown = double(pictures.size()) / picturesSent;
    qInfo("%s: %d of %d pictures shown (%.0f%%); the relay lost %llu of %llu packets; %d NACKs came, "
          "%d packets were sent again",
          QTest::currentDataTag(), int(pictures.size()), picturesSent, shown * 100, relay.lost(),
          relay.lost() + relay.carried(), done[QStringLiteral("nacks")].toInt(),
          done[QStringLiteral("resent")].toInt());
    QVERIFY(relay.lost() > 0);
    // No picture is handed out twice.
    QVERIFY2(pictures.size() <= picturesSent, qPrintable(QString::number(pictures.size())));

    // No picture that lost a packet is handed out: every one decodes clean. Decoded on a
    // thread of its own, so that the GUI thread goes on taking the later rows' pictures: a
    // pause there longer than the picture queue holds would lose them some.
    H264Decoder decoder;
    QVERIFY(decoder.opened);
    std::future<void> decoding = std::async(std::launch::async, [&] {
        for (const QList<QVariant>& picture : pictures)
            decoder.feed(picture[0].toByteArray());
        decoder.finish();
    });
    QVERIFY(QTest::qWaitFor(
        [&] { return decoding.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    QCOMPARE(decoder.frames, int(pictures.size()));
    QVERIFY2(decoder.sound(QSize(640, 360)), qPrintable(QStringLiteral("refused %1, corrupt %2, complaints %3")
                                                            .arg(decoder.refused)
                                                            .arg(decoder.corrupt)
                                                            .arg(decoder.complaints)));
    // The first key picture's last packet, missed only once the next picture began, was
    // asked for and came back behind that picture's packets: the key picture is shown
    // within the jitter buffer's wait (200 ms), not with the next one a second later.
    const qint64 firstSentUs = qint64(far.waitFor(QStringLiteral("sentSeq"), 0)[QStringLiteral("at")].toDouble());
    QVERIFY(firstSentUs > 0);
    QVERIFY(!pictures.isEmpty());
    QVERIFY(pictures.at(0)[1].toBool());
    const qint64 firstLateUs = pictures.at(0)[2].toLongLong() - firstSentUs;
    QVERIFY2(firstLateUs < 500000, qPrintable(QStringLiteral("the first picture came %1 ms after it went")
                                                  .arg(firstLateUs / 1000)));
    // Lost packets were asked for and sent again, and most pictures were shown.
    QVERIFY(done[QStringLiteral("resent")].toInt() > 0);
    QVERIFY2(shown >= leastShown, qPrintable(QString::number(shown)));
    QCOMPARE(run->failed->size(), 0);
}

} // namespace rtc_loss
