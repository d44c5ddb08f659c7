// Messages per second through a device line against a real local WebSocket server
// (tests/peers/ws_peer.py), for 64-byte and 64 KiB messages, both directions. When Qt's own
// WebSocket client is at hand, the same runs through it serve as a yardstick. Where the peer
// is what sets the pace for both, the clients' own CPU time per message still tells them apart;
// short messages are also sent to Qt's own WebSocket server (this program run with --sink),
// which takes them several times faster than the Python peer. The peer's own CPU time per
// message shows how much work each client's way of sending leaves it.
#include "core/net/device_line.h"
#include "support/qt_bench.h"
#include "tests/build_paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#ifdef ZORV_BENCH_QWEBSOCKET
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <time.h>
#include <unistd.h>

using zorv::core::DeviceLine;

namespace {

struct Peer {
    QProcess process;
    int port = 0;
    Peer(const QString& program, const QStringList& arguments)
    {
        process.start(program, arguments);
        process.waitForStarted(20000);
        while (!process.canReadLine() && process.waitForReadyRead(20000)) {
        }
        port = process.readLine().trimmed().toInt();
    }
    ~Peer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

Peer& peer()
{
    static Peer p(QStringLiteral("/usr/bin/python3"), {zorv::test::sourcePath(u"/tests/peers/ws_peer.py")});
    return p;
}

#ifdef ZORV_BENCH_QWEBSOCKET
Peer& qtSink()
{
    static Peer p(QCoreApplication::applicationFilePath(), {QStringLiteral("--sink")});
    return p;
}

// Qt's WebSocket server, answering as the Python peer does to what the upload runs send:
// messages are counted, "count?" is answered with "count:N".
int runSink()
{
    QWebSocketServer server(QStringLiteral("sink"), QWebSocketServer::NonSecureMode);
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&server] {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            auto taken = std::make_shared<qint64>(0);
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, [taken] { ++*taken; });
            QObject::connect(socket, &QWebSocket::textMessageReceived, [socket, taken](const QString& text) {
                if (text == QLatin1String("count?"))
                    socket->sendTextMessage(QStringLiteral("count:%1").arg(*taken));
                else
                    ++*taken;
            });
            QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    std::printf("%d\n", int(server.serverPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
#endif

extern std::function<void()> poke;

// CPU time of this process, all its threads, and none of the peer's.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU time of the peer's process as the system accounts it: where the peer sets the pace,
// how much work each client's way of sending or taking leaves it.
double peerCpuSeconds(const Peer& p)
{
    return zorv::bench::processCpuSeconds(p.process.processId());
}

struct CpuFrom {
    double client = cpuSeconds();
    double peer;
    explicit CpuFrom(const Peer& p) : peer(peerCpuSeconds(p)) {}
};

void countRates(benchmark::State& state, int count, const CpuFrom& from, const Peer& p)
{
    const double messages = double(count) * double(state.iterations());
    state.counters["msgs_per_s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    state.counters["client_cpu_us_per_msg"] = (cpuSeconds() - from.client) * 1e6 / messages;
    state.counters["peer_cpu_us_per_msg"] = (peerCpuSeconds(p) - from.peer) * 1e6 / messages;
}

// One client connection, seen the same way whichever client carries it.
class Client {
public:
    virtual ~Client() = default;
    virtual void sendText(const QByteArray& text) = 0;
    virtual void sendBytes(const QByteArray& bytes) = 0;
    std::function<void(const QByteArray&)> onText;
    std::function<void()> onBytes;
    bool opened = false;

protected:
    static void heard()
    {
        if (poke)
            poke();
    }
};

class LineClient : public Client {
public:
    explicit LineClient(int port)
    {
        DeviceLine::Road road;
        road.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        road.target = "/bench";
        DeviceLine::Limits limits;
        limits.openMs = 20000;
        limits.outgoingRoom = qint64(1) << 30;
        limits.closeWaitMs = 2000;
        limits.sendTimeoutMs = 60000;
        limits.largestMessage = (32 << 20) + 16; // as the server's live-picture line takes pictures
        limits.bytesPerSecond = qint64(1) << 40;
        limits.messagesPerSecond = 1 << 30;
        line = std::make_unique<DeviceLine>(road, limits);
        line->asServer();
        QObject::connect(line.get(), &DeviceLine::letIn, [this] { opened = true; heard(); });
        QObject::connect(line.get(), &DeviceLine::textCame, [this](const QByteArray& t) { onText(t); heard(); });
        QObject::connect(line.get(), &DeviceLine::bytesCame, [this] { onBytes(); heard(); });
        line->open();
    }
    void sendText(const QByteArray& text) override { line->sendText(text); }
    void sendBytes(const QByteArray& bytes) override { line->sendBytes(bytes); }

private:
    std::unique_ptr<DeviceLine> line;
};

#ifdef ZORV_BENCH_QWEBSOCKET
class QtClient : public Client {
public:
    explicit QtClient(int port)
    {
        QObject::connect(&socket, &QWebSocket::connected, [this] { opened = true; heard(); });
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { onText(t.toUtf8()); heard(); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this] { onBytes(); heard(); });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/bench").arg(port)));
    }
    void sendText(const QByteArray& text) override { socket.sendTextMessage(QString::fromUtf8(text)); }
    void sendBytes(const QByteArray& bytes) override { socket.sendBinaryMessage(bytes); }

private:
    QWebSocket socket;
};
#endif

// Whatever the clients hear pokes the waiting loop, which then looks whether it is done.
std::function<void()> poke;

// Runs the event loop, without spinning, until done() holds (or a minute passes).
void runUntil(const std::function<bool()>& done)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(60000);
    poke = [&] {
        if (done())
            loop.quit();
    };
    loop.exec();
    poke = nullptr;
}

template <typename C> void download(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int count = size <= 64 ? 20000 : 400;
    C client(peer().port);
    bool over = false;
    client.onText = [&](const QByteArray& t) { over = over || t == "blasted"; };
    client.onBytes = [] {};
    runUntil([&] { return client.opened; });
    const CpuFrom cpuFrom(peer());
    for (auto _ : state) {
        over = false;
        QElapsedTimer timer;
        timer.start();
        client.sendText(QByteArray("blast:") + QByteArray::number(count) + ':' + QByteArray::number(size) + ":bytes");
        runUntil([&] { return over; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    countRates(state, count, cpuFrom, peer());
}

template <typename C, Peer& (*to)()> void upload(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int count = size <= 64 ? 20000 : 400;
    const QByteArray message(size, '\xcd');
    if (to().port <= 0) {
        state.SkipWithError("the peer did not start");
        return;
    }
    C client(to().port);
    qint64 counted = -1;
    client.onText = [&](const QByteArray& t) {
        if (t.startsWith("count:"))
            counted = t.mid(6).toLongLong();
    };
    client.onBytes = [] {};
    runUntil([&] { return client.opened; });
    qint64 total = 0;
    const CpuFrom cpuFrom(to());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i)
            client.sendBytes(message);
        total += count;
        client.sendText("count?");
        runUntil([&] { return counted >= total; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    countRates(state, count, cpuFrom, to());
}

} // namespace

BENCHMARK(download<LineClient>)->Name("line/download")->Arg(64)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(upload<LineClient, peer>)->Name("line/upload")->Arg(64)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond);
#ifdef ZORV_BENCH_QWEBSOCKET
BENCHMARK(download<QtClient>)->Name("qwebsocket/download")->Arg(64)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(upload<QtClient, peer>)->Name("qwebsocket/upload")->Arg(64)->Arg(65536)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(upload<LineClient, qtSink>)->Name("line/upload_to_qt_server")->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(upload<QtClient, qtSink>)->Name("qwebsocket/upload_to_qt_server")->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef ZORV_BENCH_QWEBSOCKET
    if (argc > 1 && std::strcmp(argv[1], "--sink") == 0)
        return runSink();
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (peer().port <= 0)
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
