#include "video_wall.h"

#include "process_use.h"
#include "qt_bench.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

namespace zorv::bench {
namespace {

double childCpu()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

ThreadCpu threadCpu()
{
    ThreadCpu cpu;
    // The total first: a thread that ends while the threads are read is then counted in it,
    // never in neither.
    const double total = static_cast<double>(ownCpuMicros()) / 1e6;
    double live = 0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file("/proc/self/task/" + task + "/stat");
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = file.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        const QByteArray name = line.mid(open + 1, close - open - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // The scheduler's count of nanoseconds run, where the kernel keeps it: the times in
        // stat come in whole ticks (10 ms), too coarse for a thread that runs a few
        // milliseconds a second.
        QFile ran("/proc/self/task/" + task + "/schedstat");
        bool exact = false;
        const double ranSeconds = ran.open(QIODevice::ReadOnly) ? ran.readAll().split(' ').value(0).toDouble(&exact) / 1e9 : 0;
        const double seconds =
            exact ? ranSeconds : (fields.value(11).toDouble() + fields.value(12).toDouble()) / tick;
        live += seconds;
        if (name.startsWith("llvmpipe")) {
            cpu.rasteriser += seconds;
            continue;
        }
        if (task.toLongLong() == getpid())
            cpu.gui += seconds;
        else if (name.startsWith("QSGRenderThread"))
            cpu.render += seconds;
        else if (name.startsWith("zorv decode")) {
            cpu.decode += seconds;
            cpu.decodeFaults += fields.value(7).toDouble();
        }
    }
    cpu.own = std::max(0.0, total - cpu.rasteriser);
    cpu.gone = std::max(0.0, total - live);
    QFile process(QStringLiteral("/proc/self/stat"));
    if (process.open(QIODevice::ReadOnly)) {
        const QByteArray line = process.readAll();
        cpu.faults = line.mid(line.lastIndexOf(')') + 2).split(' ').value(7).toDouble();
    }
    cpu.xServer = displayServerCpu();
    return cpu;
}

int benchSeconds()
{
    const int seconds = qEnvironmentVariableIntValue("ZORV_BENCH_SECONDS");
    return seconds > 0 ? seconds : 20;
}

namespace {

// The inodes of the sockets listening at the display's address, abstract or in /tmp/.X11-unix.
QSet<QByteArray> displaySockets(const QByteArray& number)
{
    QSet<QByteArray> inodes;
    QFile table("/proc/net/unix");
    if (!table.open(QIODevice::ReadOnly))
        return inodes;
    const QByteArray path = "/tmp/.X11-unix/X" + number;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && (fields.at(7) == path || fields.at(7) == '@' + path))
            inodes.insert(fields.at(6));
    }
    return inodes;
}

bool holdsSocket(const QString& pid, const QSet<QByteArray>& inodes)
{
    for (const QFileInfo& fd : QDir("/proc/" + pid + "/fd").entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray target = fd.symLinkTarget().toUtf8().mid(fd.symLinkTarget().lastIndexOf('/') + 1);
        if (target.startsWith("socket:[") && inodes.contains(target.mid(8, target.size() - 9)))
            return true;
    }
    return false;
}

} // namespace

// The X server of DISPLAY: the X server named with the display on its command line, else the
// one listening at the display's socket (an Xvfb started with -displayfd names none).
qint64 displayServer()
{
    QByteArray display = qgetenv("DISPLAY");
    display = display.mid(display.indexOf(':'));
    if (const qsizetype dot = display.indexOf('.'); dot > 0)
        display.truncate(dot);
    if (display.size() < 2)
        return 0;
    const QSet<QByteArray> sockets = displaySockets(display.mid(1));
    qint64 listening = 0;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile file("/proc/" + entry + "/cmdline");
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = file.readAll().split('\0');
        const QByteArray program = words.value(0).mid(words.value(0).lastIndexOf('/') + 1);
        if (program != "Xvfb" && program != "Xvnc" && program != "Xorg" && program != "X")
            continue;
        if (words.contains(display))
            return pid;
        if (listening == 0 && holdsSocket(entry, sockets))
            listening = pid;
    }
    return listening;
}

double displayServerCpu()
{
    static const qint64 server = displayServer();
    return server == 0 ? 0 : processCpuMs(server) / 1000.0;
}

std::string drawingLabel(const std::string& glRenderer)
{
    const bool software = QQuickWindow::sceneGraphBackend() == QLatin1String("software");
    return (software ? "software on " : "opengl on ") + glRenderer;
}

double ffmpegYardstick(const QString& h264File, int streams, const QString& pixelFormat)
{
    const double before = childCpu();
    for (int i = 0; i < streams; ++i) {
        QProcess ffmpeg;
        QStringList words = {"-hide_banner", "-loglevel", "error", "-threads", "1", "-f", "h264", "-i", h264File};
        if (!pixelFormat.isEmpty())
            words << "-pix_fmt" << pixelFormat;
        ffmpeg.start("ffmpeg", words << "-f" << "null" << "-");
        ffmpeg.waitForFinished(-1);
    }
    return childCpu() - before;
}

double ffmpegPacedYardstick(const QString& h264File, int streams, int rate)
{
    const double before = childCpu();
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < streams; ++i) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-re", "-threads", "1", "-f", "h264",
                                         "-framerate", QString::number(rate), "-i", h264File, "-f", "null", "-"});
    }
    for (const auto& ffmpeg : running)
        ffmpeg->waitForFinished(-1);
    return childCpu() - before;
}

Played playAt30(int count, const std::function<void(int)>& give)
{
    const ThreadCpu start = threadCpu();
    QElapsedTimer clock;
    clock.start();
    int next = 0;
    // A plain event loop, as the program's own: QTest::qWait sleeps 10 ms at a time between
    // its looks at the events, which would hold every posted call (a decoded picture's wish
    // for a frame among them) for up to that long.
    QEventLoop playing;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    feeder.setSingleShot(true);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        // Pictures come at 30 a second: as many as the time says are due.
        while (next < count && next * 1000 / 30 <= clock.elapsed())
            give(next++);
        if (next == count) {
            // The last pictures are drawn meanwhile.
            QTimer::singleShot(200, &playing, &QEventLoop::quit);
            return;
        }
        // Woken when the next picture is due, not every few milliseconds in between: the
        // feeder's own wake-ups are counted as the GUI thread's CPU.
        feeder.start(static_cast<int>(std::max<qint64>(0, next * 1000 / 30 - clock.elapsed())));
    });
    feeder.start(0);
    playing.exec();
    Played played;
    played.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    const ThreadCpu end = threadCpu();
    played.cpu = end.since(start);
    return played;
}

void countWallFigures(benchmark::State& state, const Played& played, double ffmpegCpu, int frames)
{
    state.counters["own_cpu_s"] = played.cpu.own;
    state.counters["gui_cpu_s"] = played.cpu.gui;
    state.counters["render_cpu_s"] = played.cpu.render;
    state.counters["decode_cpu_s"] = played.cpu.decode;
    state.counters["gone_cpu_s"] = played.cpu.gone;
    state.counters["ffmpeg_cpu_s"] = ffmpegCpu;
    state.counters["own_vs_ffmpeg"] = played.cpu.own / ffmpegCpu;
    state.counters["raster_cpu_s"] = played.cpu.rasteriser;
    state.counters["raster_cores"] = played.cpu.rasteriser / played.seconds;
    state.counters["x_server_cpu_s"] = played.cpu.xServer;
    state.counters["whole_cpu_s"] = played.cpu.whole();
    state.counters["whole_vs_ffmpeg"] = played.cpu.whole() / ffmpegCpu;
    state.counters["frames_per_s"] = frames / played.seconds;
}

void ShownTimes::note(std::size_t stream, std::uint64_t shown, double averageMs, double rasterAverageMs,
                      double readyAverageMs, double sinceLastFrameMs)
{
    if (shown == shownBefore[stream] + 1) {
        milliseconds.push_back(unaveraged(averageBefore[stream], averageMs));
        const double raster = rasterAverageMs < 0 ? -1 : unaveraged(rasterBefore[stream], rasterAverageMs);
        rasterMilliseconds.push_back(raster);
        double blocked = -1;
        if (raster >= 0 && readyAverageMs >= 0 && sinceLastFrameMs >= 0) {
            // Decoded at (this frame's end − shown part − decoded-to-drawn part); the frame
            // before ended sinceLastFrameMs before this one.
            const double ready = unaveraged(readyBefore[stream], readyAverageMs);
            blocked = std::clamp(ready + raster - sinceLastFrameMs, 0.0, std::max(0.0, ready));
        }
        blockedMilliseconds.push_back(blocked);
    }
    shownBefore[stream] = shown;
    averageBefore[stream] = averageMs;
    rasterBefore[stream] = std::max(0.0, rasterAverageMs);
    readyBefore[stream] = std::max(0.0, readyAverageMs);
}

void ShownTimes::count(benchmark::State& state, const char* prefix) const
{
    std::vector<double> micros;
    for (double ms : milliseconds)
        micros.push_back(ms * 1000);
    if (!micros.empty())
        countSpread(state, micros, prefix);
}

void ShownTimes::countApart(benchmark::State& state, const char* ownPrefix, const char* rasterPrefix) const
{
    std::vector<double> own;
    std::vector<double> raster;
    std::vector<double> unblocked;
    std::vector<double> blocked;
    for (std::size_t i = 0; i < milliseconds.size(); ++i) {
        if (rasterMilliseconds[i] < 0)
            continue;
        const double ownMs = milliseconds[i] - rasterMilliseconds[i];
        own.push_back(ownMs * 1000);
        raster.push_back(rasterMilliseconds[i] * 1000);
        if (blockedMilliseconds[i] >= 0) {
            unblocked.push_back((ownMs - blockedMilliseconds[i]) * 1000);
            blocked.push_back(blockedMilliseconds[i] * 1000);
        }
    }
    if (own.empty())
        return;
    countSpread(state, own, ownPrefix);
    countSpread(state, raster, rasterPrefix);
    if (unblocked.empty())
        return;
    countSpread(state, unblocked, std::string(ownPrefix) + "unblocked_");
    countSpread(state, blocked, std::string(rasterPrefix) + "before_");
}

} // namespace zorv::bench
