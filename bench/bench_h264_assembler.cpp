// Picture assembler throughput over a second of 1080p30 H.264 as a WebRTC far end sends it:
// one key picture of 180 KB and 29 pictures of 40 KB (about 8 Mbit/s), in FU-A packets of
// 1200 payload bytes, with a STAP-A of the parameter sets before the key picture. The
// assembler does not look inside slices, so the slice bytes are filler of the right size.
#include "core/rtc/h264_assembler.h"
#include "core/rtc/rtc_key_frames.h"

#include <benchmark/benchmark.h>

using zorv::core::PictureAssembler;

namespace {

constexpr qsizetype mtu = 1200;

class Sender {
public:
    void send(const QByteArray& payload, bool marker)
    {
        QByteArray packet(12, '\0');
        packet[0] = char(0x80);
        packet[1] = char((marker ? 0x80 : 0) | 96);
        packet[2] = char(sequence >> 8);
        packet[3] = char(sequence);
        for (int i = 0; i < 4; ++i) {
            packet[4 + i] = char(stamp >> (24 - 8 * i));
            packet[8 + i] = char(0x5EED >> (24 - 8 * i));
        }
        ++sequence;
        packets.append(packet + payload);
    }
    void picture(bool key, qsizetype bytes)
    {
        if (key) {
            const QByteArray sps = QByteArray::fromHex("6764002aacd940780227e5c044000003000400000300f03c60c658");
            const QByteArray pps = QByteArray::fromHex("68ebe3cb22c0");
            send(QByteArray::fromHex("18") + char(0) + char(sps.size()) + sps + char(0) + char(pps.size()) + pps, false);
        }
        const char type = key ? 5 : 1;
        const QByteArray slice(bytes, '\x5a');
        for (qsizetype at = 0; at < bytes; at += mtu - 2) {
            const qsizetype length = qMin(mtu - 2, bytes - at);
            char header = type;
            if (at == 0)
                header |= char(0x80);
            const bool last = at + length == bytes;
            if (last)
                header |= 0x40;
            send(QByteArray(1, char(0x7c)) + header + slice.sliced(at, length), last);
        }
        stamp += stampStep;
    }
    // A packet of padding alone, as a sender probing the bandwidth sends between pictures.
    void padding()
    {
        send({}, false);
        QByteArray& packet = packets.last();
        packet[0] = char(0xa0);
        packet += QByteArray(219, '\0') + char(220);
    }

    QList<QByteArray> packets;
    quint16 sequence = 0;
    quint32 stamp = 0;
    quint32 stampStep = 3000; // 30 pictures a second
};

void assemble1080p30(benchmark::State& state)
{
    Sender sender;
    for (int i = 0; i < 30; ++i)
        sender.picture(i == 0, i == 0 ? 180000 : 40000);
    QList<QByteArray> second = std::move(sender.packets);
    QList<quint32> stamps;
    for (const QByteArray& packet : second)
        stamps.append(quint32(quint8(packet[4])) << 24 | quint32(quint8(packet[5])) << 16
                      | quint32(quint8(packet[6])) << 8 | quint8(packet[7]));
    PictureAssembler assembler(96, 8, 1000);
    qint64 pictures = 0;
    qint64 packets = 0;
    quint32 secondStamp = 0;
    qint64 now = 0;
    for (auto _ : state) {
        // The same second again, its sequence numbers and timestamps moved on in place.
        for (qsizetype i = 0; i < second.size(); ++i) {
            char* bytes = second[i].data();
            const quint16 sequence = quint16(packets);
            const quint32 stamp = secondStamp + stamps[i];
            bytes[2] = char(sequence >> 8);
            bytes[3] = char(sequence);
            for (int b = 0; b < 4; ++b)
                bytes[4 + b] = char(stamp >> (24 - 8 * b));
            ++packets;
            now += 30;
            if (assembler.takePacket(second[i], now))
                pictures += assembler.takePictures().size();
            assembler.wantsKeyFrame(now);
        }
        secondStamp += 90000;
    }
    if (pictures != qint64(state.iterations()) * 30)
        state.SkipWithError("pictures were lost");
    state.counters["packets/s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
    state.counters["pictures/s"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}
BENCHMARK(assemble1080p30)->Unit(benchmark::kMillisecond);

// The key pictures a clean line asks for in a minute of a still screen: 5 pictures a second, a
// key picture every 10 seconds, and (argument 1) a sender probing the bandwidth with 20
// packets of padding a second; the packets as the track's mailbox takes them. Aim: the first
// ask only, before the first key picture.
void keyAsksOfACleanMinute(benchmark::State& state)
{
    const bool probes = state.range(0) == 1;
    quint64 asks = 0;
    for (auto _ : state) {
        Sender sender;
        sender.stampStep = 18000;
        sender.picture(false, 3000); // joined between two key pictures
        for (int i = 0; i < 300; ++i) {
            sender.picture(i % 50 == 0, i % 50 == 0 ? 60000 : 3000);
            for (int probe = 0; probes && probe < 4; ++probe)
                sender.padding();
        }
        PictureAssembler assembler(96, 8, 500);
        bool keyWanted = false;
        // Each packet arrives at its picture's time and a tenth of a millisecond after the one before.
        qint64 now = 0;
        for (const QByteArray& packet : sender.packets) {
            const quint32 stamp = quint32(quint8(packet[4])) << 24 | quint32(quint8(packet[5])) << 16
                                  | quint32(quint8(packet[6])) << 8 | quint8(packet[7]);
            now = std::max(now + 100, qint64(stamp) * 100 / 9);
            zorv::core::takeTrackPacket(assembler, keyWanted, packet.constData(), int(packet.size()), now);
            assembler.takePictures();
        }
        asks = assembler.keyAsks;
    }
    state.SetLabel(probes ? "padding probes" : "no probes");
    state.counters["key_asks_per_minute"] = double(asks);
}
BENCHMARK(keyAsksOfACleanMinute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
