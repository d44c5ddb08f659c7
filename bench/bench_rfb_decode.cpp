// RFB decoding, side by side in one run:
//  - the client's own inflater against zlib's inflate on the same rectangle-sized, flushed
//    zlib streams of a desktop-like screen;
//  - the RFB client decoding a session recorded from a real Xvnc at the start of the run
//    (a busy 1280 x 800 desktop: a full picture, then windows moved and redrawn), per encoding,
//    against LibVNCClient decoding the very same bytes from a socket.
#include "base/error.h"
#include "base/result.h"
#include "core/rfb/inflater.h"
#include "core/rfb/jpeg_pixels.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rfb_clocks.h"
#include "core/rfb/rfb_requests.h"
#include "support/qt_bench.h"
#include "support/xvnc_peer.h"

#include <benchmark/benchmark.h>
#include <rfb/rfbclient.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void desktop(int x, int y, std::uint8_t* rgb)
{
    if (y < 160 || x > 1100) {
        const bool edge = (x / 41 + y / 29) % 6 == 0;
        rgb[0] = edge ? 245 : 35;
        rgb[1] = edge ? 245 : std::uint8_t(50 + (x / 100) * 15);
        rgb[2] = edge ? 245 : 150;
    } else if (x < 500) {
        rgb[0] = std::uint8_t(x * 255 / 500);
        rgb[1] = std::uint8_t(y % 256);
        rgb[2] = std::uint8_t((x + y) / 5);
    } else {
        std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
        h = (h ^ (h >> 13)) * 1274126177u;
        rgb[0] = std::uint8_t(h);
        rgb[1] = std::uint8_t(h >> 8);
        rgb[2] = std::uint8_t(h >> 16);
    }
}

// ---- inflater against zlib

struct Streams {
    std::vector<Bytes> pieces; // each a rectangle's compressed bytes, one stream
    std::size_t plainBytes = 0;
    std::size_t largest = 0;
};

const Streams& rfbStreams()
{
    static const Streams streams = [] {
        Streams s;
        z_stream z{};
        deflateInit(&z, 6);
        std::uint8_t rgb[3];
        for (int rect = 0; rect < 200; ++rect) {
            Bytes plain;
            const int x0 = (rect * 97) % 1200, y0 = (rect * 53) % 700;
            for (int y = y0; y < y0 + 64; ++y)
                for (int x = x0; x < x0 + 64; ++x) {
                    desktop(x, y, rgb);
                    plain.insert(plain.end(), rgb, rgb + 3);
                }
            Bytes out(deflateBound(&z, uLong(plain.size())) + 64);
            z.next_in = plain.data();
            z.avail_in = uInt(plain.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, Z_SYNC_FLUSH);
            out.resize(out.size() - z.avail_out);
            s.pieces.push_back(std::move(out));
            s.plainBytes += plain.size();
            s.largest = std::max(s.largest, plain.size());
        }
        deflateEnd(&z);
        return s;
    }();
    return streams;
}

void inflaterOwn(benchmark::State& state)
{
    const Streams& s = rfbStreams();
    const zorv::rfb::InflateBounds bounds{1'000'000'000, 1'000'000, {}};
    for (auto _ : state) {
        zorv::rfb::Inflater inflater;
        for (const Bytes& piece : s.pieces) {
            if (inflater.inflate(piece.data(), piece.size(), s.largest, bounds))
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(inflater.made().data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.plainBytes));
}

void inflaterZlib(benchmark::State& state)
{
    const Streams& s = rfbStreams();
    Bytes out(s.largest);
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        for (const Bytes& piece : s.pieces) {
            z.next_in = const_cast<std::uint8_t*>(piece.data());
            z.avail_in = uInt(piece.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            if (inflate(&z, Z_SYNC_FLUSH) < 0)
                state.SkipWithError("inflate failed");
        }
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * s.plainBytes));
}

// ---- a recorded Xvnc session per encoding

struct Kind {
    const char* name;
    std::vector<std::int32_t> encodings;
    bool jpeg;
};

const Kind kinds[] = {
    {"tight_jpeg", {7, 1, -24}, true},
    {"zrle", {16, 1}, false},
    {"hextile", {5, 1}, false},
    {"raw", {0, 1}, false},
};

zorv::rfb::Options optionsOf(const Kind& kind)
{
    zorv::rfb::Options options;
    options.encodings = kind.encodings;
    options.stepLimit = -1;
    if (kind.jpeg) {
        auto pixels = std::make_shared<zorv::core::JpegPixels>();
        options.jpeg = [pixels](std::span<const std::uint8_t> b, int w, int h, std::uint8_t* into, std::size_t pitch) {
            return pixels->decodeInto(b, w, h, into, pitch);
        };
    }
    return options;
}

// What the server sent: its greeting, a whole picture, then changes as windows move.
QByteArray record(zorv::test::XvncPeer& xvnc, const Kind& kind)
{
    xvnc.draw(0, 0, 1280, 800, desktop);
    QByteArray recorded;
    zorv::rfb::Client client(optionsOf(kind));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(xvnc.port()));
    socket.waitForConnected(5000);
    const auto until = [&](auto done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 20000 && client.phase() != 10) {
            socket.waitForReadyRead(100);
            const QByteArray bytes = socket.readAll();
            recorded += bytes;
            client.feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), 0);
            socket.write(client.takeOutput());
            socket.flush();
        }
    };
    until([&] { return client.phase() == 9; });
    socket.write(zorv::rfb::updateRequest(false, 0, 0, 1280, 800));
    until([&] { return client.updatesWithPixels() >= 1; });
    for (int step = 0; step < 12; ++step) {
        xvnc.copyArea(600 + step * 7, 200, 300, 200, 100 + step * 40, 250 + step * 10);
        xvnc.draw(700, 450, 240, 160, [step](int x, int y, std::uint8_t* rgb) { desktop(x + step * 31, y + step * 17, rgb); });
        const auto seen = client.updatesWithPixels();
        socket.write(zorv::rfb::updateRequest(true, 0, 0, 1280, 800));
        until([&] { return client.updatesWithPixels() > seen; });
    }
    return recorded;
}

std::vector<QByteArray>& sessions()
{
    static std::vector<QByteArray> recorded;
    return recorded;
}

// Argument 1 set: with the work budget on the console's own clocks (the thread's CPU clock),
// asked for its wait after every feed as the console's reader does.
void clientOwn(benchmark::State& state)
{
    const Kind& kind = kinds[state.range(0)];
    const QByteArray& bytes = sessions()[std::size_t(state.range(0))];
    const bool budget = state.range(1) == 1;
    zorv::rfb::Options options = optionsOf(kind);
    if (budget) {
        options.stepLimit = 2000;
        options.now = zorv::rfb::steadyMs;
        options.cpu = zorv::rfb::threadCpuMs;
    }
    std::uint64_t updates = 0;
    for (auto _ : state) {
        zorv::rfb::Client client(options);
        for (qsizetype at = 0; at < bytes.size(); at += 65536) {
            const qsizetype n = std::min<qsizetype>(65536, bytes.size() - at);
            if (auto failure = client.feed(reinterpret_cast<const std::uint8_t*>(bytes.constData() + at), std::size_t(n), 0)) {
                state.SkipWithError(failure->message.c_str());
                break;
            }
            client.takeOutput();
            client.takeChanges();
            if (budget)
                benchmark::DoNotOptimize(client.budgetWait());
        }
        updates = client.updatesWithPixels();
    }
    state.SetLabel(std::string(kind.name) + (budget ? " budget" : ""));
    state.counters["updates"] = double(updates);
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

void quiet(const char*, ...) {}

void clientLibVnc(benchmark::State& state)
{
    const Kind& kind = kinds[state.range(0)];
    const QByteArray& bytes = sessions()[std::size_t(state.range(0))];
    rfbClientLog = rfbClientErr = quiet;
    for (auto _ : state) {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        std::thread server([&bytes, fd = pair[0]] {
            qsizetype at = 0;
            while (at < bytes.size()) {
                const ssize_t n = write(fd, bytes.constData() + at, std::size_t(std::min<qsizetype>(65536, bytes.size() - at)));
                if (n <= 0)
                    break;
                at += n;
            }
            shutdown(fd, SHUT_WR);
            char sink[4096];
            while (read(fd, sink, sizeof sink) > 0) {
            }
        });
        rfbClient* client = rfbGetClient(8, 3, 4);
        client->sock = pair[1];
        if (InitialiseRFBConnection(client)) {
            client->width = client->si.framebufferWidth;
            client->height = client->si.framebufferHeight;
            client->MallocFrameBuffer(client);
            while (HandleRFBServerMessage(client)) {
            }
        } else {
            state.SkipWithError("LibVNCClient refused the session");
        }
        shutdown(pair[1], SHUT_RDWR);
        rfbClientCleanup(client); // closes its socket
        server.join();
        close(pair[0]);
    }
    state.SetLabel(kind.name);
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes.size()));
}

} // namespace

BENCHMARK(inflaterOwn)->Unit(benchmark::kMillisecond);
BENCHMARK(inflaterZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(clientOwn)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(clientLibVnc)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    zorv::test::XvncPeer xvnc;
    if (!xvnc.start(1280, 800, 24)) {
        std::fprintf(stderr, "Xvnc did not start: %s\n", qPrintable(xvnc.trouble()));
        return 1;
    }
    for (const Kind& kind : kinds)
        sessions().push_back(record(xvnc, kind));
    xvnc.stop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
