// Latency of WebRTC video on loopback against a werift far end sending 320x240 H.264 at 30
// pictures a second, as the median and 99th percentile over 300 pictures:
//   arrivalToGuiThread  from the RTP packet that finishes a picture reaching the receiving
//                       side's track callback to that picture's pictureCame on the (idle) GUI
//                       thread: the assembler, the mailbox and the queued wake-up
//   sendToTrackCallback from the far end's send of that packet to the layer's track callback:
//                       SRTP, loopback UDP and webrtcbin's jitter buffer
// Both clocks are the monotonic clock the steady clock reads.
#include "core/rtc/rtc_key_frames.h"
#include "core/rtc/rtc_receiver.h"
#include "core/rtc/sdp_text.h"
#include "platform/rtc/rtc.h"
// The far end runner of the tests.
#include "../tests/platform/support/far_end.cpp"
#include "support/qt_bench.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

using zorv::core::WebRtcReceiver;
namespace rtc = zorv::platform::rtc;

namespace {

constexpr size_t pictureCount = 300;

void report(benchmark::State& state, const std::vector<qint64>& micros)
{
    if (micros.size() < pictureCount) {
        state.SkipWithError("too few pictures came");
        return;
    }
    zorv::bench::countSpread(state, {micros.begin(), micros.end()});
    state.counters["max_us"] = double(*std::max_element(micros.begin(), micros.end()));
    state.counters["pictures"] = double(micros.size());
}

// Runs the event loop until done says so or the time is up.
template <class Done>
void runUntil(Done done, int mostMs = 30000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(mostMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void arrivalToGuiThread(benchmark::State& state)
{
    for (auto _ : state) {
        FarEnd far(QStringLiteral("offerer"));
        const QByteArray offer = far.waitFor(QStringLiteral("offer"))[QStringLiteral("offer")].toString().toUtf8();
        WebRtcReceiver receiver({64, true});
        std::vector<qint64> micros;
        QObject::connect(&receiver, &WebRtcReceiver::answerReady, [&](const QByteArray& answer) {
            far.tell({{QStringLiteral("answer"), QString::fromUtf8(answer)}});
        });
        QObject::connect(&receiver, &WebRtcReceiver::pictureCame, [&](const QByteArray&, bool, qlonglong arrivedUs) {
            micros.push_back(zorv::core::steadyMicros() - arrivedUs);
        });
        if (!receiver.answer(offer)) {
            state.SkipWithError("the offer was refused");
            return;
        }
        runUntil([&] { return micros.size() >= pictureCount; });
        receiver.close();
        report(state, micros);
    }
}
BENCHMARK(arrivalToGuiThread)->Iterations(1)->Unit(benchmark::kSecond);

// Arrival times of the packets of the layer-level run, by sequence number.
std::mutex arrivalLock;
std::map<quint16, qint64> arrivals;

void packetCame(int, const char* data, int size)
{
    const qint64 now = zorv::core::steadyMicros();
    if (size < 12)
        return;
    const quint16 sequence = quint16(quint8(data[2]) << 8 | quint8(data[3]));
    std::lock_guard guard(arrivalLock);
    arrivals.emplace(sequence, now);
}

void gathered(int, int) {}

void sendToTrackCallback(benchmark::State& state)
{
    qputenv("ZORV_SEND_TIMES", "1");
    for (auto _ : state) {
        FarEnd far(QStringLiteral("offerer"));
        const QByteArray offer = far.waitFor(QStringLiteral("offer"))[QStringLiteral("offer")].toString().toUtf8();
        const zorv::core::sdp::Split split = zorv::core::sdp::split(offer);
        const auto video = zorv::core::sdp::chooseVideo(split.text, {});
        if (!video) {
            state.SkipWithError("no video in the offer");
            return;
        }
        const QByteArray type = QByteArray::number(video->payloadType);
        const QByteArray media = "m=video 9 UDP/TLS/RTP/SAVPF " + type + "\r\na=mid:" + video->mid
            + "\r\na=recvonly\r\na=rtcp-mux\r\na=rtpmap:" + type + " H264/90000\r\na=fmtp:" + type + ' '
            + video->fmtp + "\r\na=rtcp-fb:" + type + " nack pli\r\n";
        const int pc = rtc::makeConnection({{"127.0.0.1"}, 65536});
        const int track = rtc::addTrack(pc, media.constData());
        rtc::onGatheringChange(pc, gathered);
        rtc::onMessage(track, packetCame);
        rtc::setRemoteDescription(pc, split.text.constData(), rtc::DescriptionKind::Offer);
        for (const QByteArray& candidate : split.candidates)
            rtc::addRemoteCandidate(pc, candidate.constData(), nullptr);
        rtc::startLocalDescription(pc, rtc::DescriptionKind::Answer);
        QByteArray answer;
        runUntil([&] {
            const int size = rtc::localDescription(pc, nullptr, 0);
            if (size <= 0)
                return false;
            answer.resize(size);
            rtc::localDescription(pc, answer.data(), size);
            answer.chop(1);
            return answer.contains("a=candidate:");
        });
        far.tell({{QStringLiteral("answer"), QString::fromUtf8(answer)}});

        std::vector<qint64> micros;
        while (micros.size() < pictureCount) {
            const QJsonObject sent = far.waitFor(QStringLiteral("sentSeq"), 10000);
            if (sent.isEmpty())
                break;
            const auto sequence = quint16(sent[QStringLiteral("sentSeq")].toInt());
            const auto at = qint64(sent[QStringLiteral("at")].toDouble());
            qint64 arrived = 0;
            runUntil([&] {
                std::lock_guard guard(arrivalLock);
                const auto found = arrivals.find(sequence);
                arrived = found == arrivals.end() ? 0 : found->second;
                return arrived != 0;
            }, 2000);
            if (arrived)
                micros.push_back(arrived - at);
        }
        rtc::deleteTrack(track);
        rtc::deleteConnection(pc);
        report(state, micros);
    }
}
BENCHMARK(sendToTrackCallback)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
