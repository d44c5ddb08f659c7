// CPU per screen update of a live VNC console, against TigerVNC's own viewer in the same run.
// One real Xvnc shows a busy 1920 x 1080 desktop: a child process of this program animates a
// 1280 x 720 window on it, about 30 frames a second. Two clients watch it at once: an RfbScreen
// with a ServerLive over it (as the enlarged console: looked at, asked every 250 ms, every
// picture packed for the video engine), and Debian's vncviewer on an Xvfb screen of its own
// (Tight, JPEG quality 8, as the screen asks). Each side's CPU is that of its own process over
// its connection's life (this program's every thread: the GUI thread, the line's and the thread
// pool's; none draws here, so no software rasterizer runs), and its updates are what Xvnc says
// it sent that connection ("Framebuffer updates" when it closes). Not counted: the video
// engine's unpacking and drawing of the packed pictures, and the X server's drawing of the
// viewer's window.
#include "base/result.h"
#include "core/rfb/rfb_screen.h"
#include "core/wall/server_live.h"
#include "support/qt_bench.h"
#include "support/xvnc_peer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using zorv::core::RfbScreen;

constexpr int animatedWidth = 1280;
constexpr int animatedHeight = 720;

// The child's work: a window whose every pixel moves, until it is killed.
int animate(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 320, 180, animatedWidth,
        animatedHeight, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    const GC gc = DefaultGC(display, screen);
    std::vector<std::uint32_t> pixels(std::size_t(animatedWidth) * animatedHeight);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
        reinterpret_cast<char*>(pixels.data()), animatedWidth, animatedHeight, 32, 0);
    for (int frame = 0;; ++frame) {
        QElapsedTimer took;
        took.start();
        for (int y = 0; y < animatedHeight; ++y) {
            for (int x = 0; x < animatedWidth; ++x) {
                const int u = x + frame * 6, v = y + frame * 3;
                std::uint32_t h = std::uint32_t(u / 4) * 73856093u ^ std::uint32_t(v / 4) * 19349663u;
                h = (h ^ (h >> 13)) * 1274126177u;
                const std::uint32_t r = std::uint32_t((u * 255 / 1600 + (h & 31)) & 255);
                const std::uint32_t g = std::uint32_t((v * 255 / 900 + ((h >> 8) & 31)) & 255);
                const std::uint32_t b = std::uint32_t(((u + v) / 8 + ((h >> 16) & 31)) & 255);
                pixels[std::size_t(y) * animatedWidth + x] = r << 16 | g << 8 | b;
            }
        }
        XPutImage(display, window, gc, image, 0, 0, 0, 0, animatedWidth, animatedHeight);
        XSync(display, False);
        const qint64 left = 33 - took.elapsed();
        if (left > 0)
            QThread::msleep(quint64(left));
    }
}

double ownCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0
        + usage.ru_stime.tv_usec / 1000.0;
}

// The user and system time of another process of ours, from /proc.
double processCpuMs(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

bool startXvfb(QProcess& process, int number)
{
    process.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"),
        QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        if (Display* display = XOpenDisplay(QStringLiteral(":%1").arg(number).toLatin1().constData())) {
            XCloseDisplay(display);
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

void liveConsoleAgainstViewer(benchmark::State& state)
{
    for (auto _ : state) {
        zorv::test::XvncPeer xvnc;
        if (!xvnc.start(1920, 1080, 24)) {
            state.SkipWithError(qPrintable(QStringLiteral("Xvnc did not start: ") + xvnc.trouble()));
            return;
        }
        QProcess animator;
        animator.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--animate"), xvnc.display()});
        QProcess xvfb;
        const int viewerDisplay = xvnc.display().mid(1).toInt() + 600;
        if (!startXvfb(xvfb, viewerDisplay)) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        QTest::qWait(1000); // the animation runs

        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(viewerDisplay));
        viewer.setProcessEnvironment(environment);
        viewer.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer viewerLife;
        viewerLife.start();
        viewer.start(QStringLiteral("vncviewer"),
            {QStringLiteral("-AutoSelect=0"), QStringLiteral("-PreferredEncoding=Tight"), QStringLiteral("-QualityLevel=8"),
                QStringLiteral("-FullColor"), QStringLiteral("-Shared"), QStringLiteral("127.0.0.1::%1").arg(xvnc.port())});
        if (!viewer.waitForStarted(10000)) {
            state.SkipWithError("vncviewer did not start");
            return;
        }

        RfbScreen::Limits limits;
        limits.lineOpening = 5000;
        limits.picturePace = 250;
        limits.lookedWindow = 2000;
        limits.probeAfter = 60000;
        limits.sessionLasted = 5000;
        limits.settleDelay = 0;
        limits.idlePace = 10000;
        limits.usLayout = false;
        limits.name = QStringLiteral("the VNC server");
        std::uint64_t pictures = 0;
        zorv::core::ServerLive* live = nullptr;
        const double cpuBefore = ownCpuMs();
        QElapsedTimer ownLife;
        ownLife.start();
        auto screen = std::make_unique<RfbScreen>(
            [&](RfbScreen::Answer answer, RfbScreen::StillWanted) {
                RfbScreen::WayIn way;
                way.url = QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()));
                way.plainBytes = true;
                answer(std::move(way));
            },
            [&](const zorv::bmc::aspeed::Picture& picture, std::span<const zorv::bmc::aspeed::Rect> rects) {
                if (live)
                    live->takePicture(picture, rects);
            },
            limits);
        live = new zorv::core::ServerLive(screen.get(), 250);
        QObject::connect(live, &zorv::core::Live::pictureCame, live, [&] { ++pictures; });
        QTimer looking;
        QObject::connect(&looking, &QTimer::timeout, screen.get(), [&] { screen->looking(); });
        looking.start(500);
        screen->looking();
        screen->state();

        QTest::qWait(15000);

        looking.stop();
        delete live;
        screen->leave();
        screen.reset();
        QTest::qWait(500);
        const double ownCpu = ownCpuMs() - cpuBefore;
        const double ownSeconds = double(ownLife.elapsed()) / 1000.0;
        QTest::qWait(1000);
        const double viewerCpu = processCpuMs(viewer.processId());
        const double viewerSeconds = double(viewerLife.elapsed()) / 1000.0;
        stopProcess(viewer);
        QTest::qWait(1000);
        stopProcess(animator);
        stopProcess(xvfb);
        xvnc.stop();

        // Xvnc tells each connection's updates as it closes: ours first, the viewer's next.
        const QString log = QString::fromLocal8Bit(xvnc.output());
        QList<double> updates;
        static const QRegularExpression counted(QStringLiteral("Framebuffer updates: (\\d+)"));
        for (auto match = counted.globalMatch(log); match.hasNext();) {
            const double n = match.next().captured(1).toDouble();
            if (n > 0)
                updates.append(n);
        }
        if (updates.size() < 2 || pictures == 0) {
            state.SkipWithError("Xvnc did not tell both connections' updates");
            return;
        }
        const double ownUpdates = updates[updates.size() - 2];
        const double viewerUpdates = updates.last();
        state.counters["own_cpu_ms_per_update"] = ownCpu / ownUpdates;
        state.counters["viewer_cpu_ms_per_update"] = viewerCpu / viewerUpdates;
        state.counters["own_to_viewer"] = (ownCpu / ownUpdates) / (viewerCpu / viewerUpdates);
        state.counters["own_updates_per_s"] = ownUpdates / ownSeconds;
        state.counters["viewer_updates_per_s"] = viewerUpdates / viewerSeconds;
        state.counters["own_pictures_per_s"] = double(pictures) / ownSeconds;
        state.counters["own_cpu_percent"] = ownCpu / ownSeconds / 10.0;
        state.counters["viewer_cpu_percent"] = viewerCpu / viewerSeconds / 10.0;
    }
}

} // namespace

BENCHMARK(liveConsoleAgainstViewer)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--animate")
        return animate(argv[2]);
    return zorv::bench::runBenchmarks(argc, argv);
}
