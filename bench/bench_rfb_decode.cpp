// RFB decoding, side by side in one run (the inflater alone against zlib: bench_inflater):
//  - the RFB client decoding a session recorded from a real Xvnc at the start of the run
//    (a busy 1280 x 800 desktop: a full picture, then windows moved and redrawn), per encoding,
//    against LibVNCClient decoding the very same bytes from a socket.
#include "base/error.h"
#include "base/result.h"
#include "core/rfb/jpeg_pixels.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rfb_clocks.h"
#include "core/rfb/rfb_requests.h"
#include "support/desktop_pixels.h"
#include "support/qt_bench.h"
#include "support/xvnc_peer.h"

#include <benchmark/benchmark.h>
#include <rfb/rfbclient.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

using zorv::bench::desktopPixel;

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
    xvnc.draw(0, 0, 1280, 800, desktopPixel);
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
        xvnc.draw(700, 450, 240, 160, [step](int x, int y, std::uint8_t* rgb) { desktopPixel(x + step * 31, y + step * 17, rgb); });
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
