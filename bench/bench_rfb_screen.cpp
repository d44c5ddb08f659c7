// CPU per screen update of a live VNC console, against TigerVNC's own viewer in the same run,
// for each encoding (Tight with JPEG, lossless Tight, ZRLE, Hextile) on two busy desktops.
// One real Xvnc shows a 1920 x 1080 desktop with a 1280 x 720 animation on it: noisy (a child
// process of this program moves every pixel, about 30 frames a second) or flat (glxgears).
// Two clients watch it at once: an RfbScreen with a ServerLive over it (as the enlarged
// console: looked at, every picture packed for the video engine), reaching Xvnc through a
// relay that sets the encodings it asks for, and Debian's vncviewer on an Xvfb screen of its
// own, asking for the same encoding and started so that it cannot resize the shared desktop.
// Each side's CPU is that of its own process over its connection's life (this program's
// every thread but the relay's: the GUI thread, the line's and the thread pool's; none draws
// here, so no software rasterizer runs), and its updates are what Xvnc says it sent that
// connection ("Framebuffer updates" when it closes). Not counted: the video engine's unpacking
// and drawing of the packed pictures, and the X server's drawing of the viewer's window.
//
// wideScreenGuiThread: a 5120 x 1440 desktop with the noisy animation, shown shrunk to what a
// packed picture holds; the GUI thread's CPU per update.
#include "base/result.h"
#include "core/rfb/rfb_screen.h"
#include "core/wall/server_live.h"
#include "support/process_use.h"
#include "support/qt_bench.h"
#include "support/xvnc_peer.h"

#include <QTest> // for the screen rig

#include "rfb/screen_rig.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <X11/Xlib.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

using zorv::bench::processCpuMs;
using zorv::bench::waitFor;
using zorv::core::RfbScreen;
using zorv::test::XvncAnimation;

// One encoding as the console's relay and the viewer ask for it.
struct Encoding {
    const char* name;
    std::vector<std::int32_t> asked; // what the relay puts in the console's SetEncodings
    QStringList viewer;
};

const Encoding encodings[] = {
    {"tight_jpeg", {7, 1, 0, -223, -24}, {QStringLiteral("-PreferredEncoding=Tight"), QStringLiteral("-QualityLevel=8")}},
    {"tight", {7, 1, 0, -223}, {QStringLiteral("-PreferredEncoding=Tight"), QStringLiteral("-NoJPEG")}},
    {"zrle", {16, 1, 0, -223}, {QStringLiteral("-PreferredEncoding=ZRLE")}},
    {"hextile", {5, 1, 0, -223}, {QStringLiteral("-PreferredEncoding=Hextile")}},
};

double threadCpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6;
}

double ownCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0
        + usage.ru_stime.tv_usec / 1000.0;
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

// The enlarged console of a VNC server on this port: a screen that hands every picture to
// take, with the limits of a console a viewer looks at.
std::unique_ptr<RfbScreen> consoleOn(int port, std::function<void(const zorv::bmc::aspeed::Picture&,
                                                                  std::span<const zorv::bmc::aspeed::Rect>)> take)
{
    RfbScreen::Limits limits = ScreenRig::vncLimits();
    limits.watchInterval = 250; // the console's own, not a test's quick one
    return std::make_unique<RfbScreen>(
        [port](RfbScreen::Answer answer, RfbScreen::StillWanted) {
            RfbScreen::WayIn way;
            way.url = QUrl(QStringLiteral("vnc://127.0.0.1:%1").arg(port));
            way.plainBytes = true;
            answer(std::move(way));
        },
        std::move(take), limits);
}

void liveConsoleAgainstViewer(benchmark::State& state)
{
    for (auto _ : state) {
        zorv::test::XvncPeer xvnc;
        if (!xvnc.start(1920, 1080, 24)) {
            state.SkipWithError(qPrintable(QStringLiteral("Xvnc did not start: ") + xvnc.trouble()));
            return;
        }
        const bool noisy = state.range(0) == 0;
        const Encoding& encoding = encodings[state.range(1)];
        state.SetLabel(std::string(noisy ? "noisy " : "flat ") + encoding.name);
        // The noisy animation runs in a child process, so that its CPU is nobody's here.
        QProcess animator;
        std::unique_ptr<XvncAnimation> gears;
        if (noisy)
            animator.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--animate"), xvnc.display()});
        else
            gears = std::make_unique<XvncAnimation>(xvnc.display(), XvncAnimation::Flat);
        zorv::test::EncodingRelay relay(xvnc.port(), encoding.asked);
        QProcess xvfb;
        const int viewerDisplay = xvnc.display().mid(1).toInt() + 600;
        if (!startXvfb(xvfb, viewerDisplay)) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        waitFor(1000); // the animation runs

        QProcess viewer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(viewerDisplay));
        viewer.setProcessEnvironment(environment);
        viewer.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer viewerLife;
        viewerLife.start();
        viewer.start(QStringLiteral("vncviewer"),
            QStringList{QStringLiteral("-AutoSelect=0"), QStringLiteral("-FullColor"), QStringLiteral("-Shared"),
                QStringLiteral("-RemoteResize=0")}
                + encoding.viewer + QStringList{QStringLiteral("127.0.0.1::%1").arg(xvnc.port())});
        if (!viewer.waitForStarted(10000)) {
            state.SkipWithError("vncviewer did not start");
            return;
        }

        std::uint64_t pictures = 0;
        zorv::core::ServerLive* live = nullptr;
        const double cpuBefore = ownCpuMs();
        QElapsedTimer ownLife;
        ownLife.start();
        auto screen = consoleOn(relay.port(),
            [&](const zorv::bmc::aspeed::Picture& picture, std::span<const zorv::bmc::aspeed::Rect> rects) {
                if (live)
                    live->takePicture(picture, rects);
            });
        live = new zorv::core::ServerLive(screen.get(), 250);
        QObject::connect(live, &zorv::core::Live::pictureCame, live, [&] { ++pictures; });
        QTimer looking;
        QObject::connect(&looking, &QTimer::timeout, screen.get(), [&] { screen->looking(); });
        looking.start(500);
        screen->looking();
        screen->state();

        waitFor(12000);

        looking.stop();
        delete live;
        screen->leave();
        screen.reset();
        waitFor(500);
        const double ownCpu = ownCpuMs() - cpuBefore - relay.cpuMs();
        const double ownSeconds = double(ownLife.elapsed()) / 1000.0;
        waitFor(1000);
        const double viewerCpu = processCpuMs(viewer.processId());
        const double viewerSeconds = double(viewerLife.elapsed()) / 1000.0;
        stopProcess(viewer);
        waitFor(1000);
        stopProcess(animator);
        gears.reset();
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
        // And the pixels it sent each ("Total: ... rects, 117.9 Mpixels"): a side asked more often
        // gets smaller updates, so the CPU per million pixels is told beside the CPU per update.
        QList<double> sent;
        static const QRegularExpression total(QStringLiteral("Total: [0-9.]+ \\w*rects, ([0-9.]+) (\\w?)pixels"));
        for (auto match = total.globalMatch(log); match.hasNext();) {
            const auto found = match.next();
            const QString unit = found.captured(2);
            const double scale = unit == u"k" ? 1e3 : unit == u"M" ? 1e6 : unit == u"G" ? 1e9 : 1.0;
            const double n = found.captured(1).toDouble() * scale;
            if (n > 0)
                sent.append(n);
        }
        if (sent.size() >= 2) {
            const double ownPerPixel = ownCpu / (sent[sent.size() - 2] / 1e6);
            const double viewerPerPixel = viewerCpu / (sent.last() / 1e6);
            state.counters["own_cpu_ms_per_mpixel"] = ownPerPixel;
            state.counters["viewer_cpu_ms_per_mpixel"] = viewerPerPixel;
            state.counters["own_to_viewer_per_pixel"] = ownPerPixel / viewerPerPixel;
        }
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

void wideScreenGuiThread(benchmark::State& state)
{
    for (auto _ : state) {
        zorv::test::XvncPeer xvnc;
        if (!xvnc.start(5120, 1440, 24)) {
            state.SkipWithError(qPrintable(QStringLiteral("Xvnc did not start: ") + xvnc.trouble()));
            return;
        }
        QProcess animator;
        animator.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--animate"), xvnc.display()});
        waitFor(1000);

        std::uint64_t turns = 0;
        int shownWidth = 0;
        zorv::core::ServerLive* live = nullptr;
        auto screen = consoleOn(xvnc.port(),
            [&](const zorv::bmc::aspeed::Picture& picture, std::span<const zorv::bmc::aspeed::Rect> rects) {
                ++turns;
                if (live)
                    live->takePicture(picture, rects);
            });
        live = new zorv::core::ServerLive(screen.get(), 250);
        QObject::connect(live, &zorv::core::Live::videoChanged, live,
            [&](const zorv::core::Live::Video& video) { shownWidth = video.width; });
        QTimer looking;
        QObject::connect(&looking, &QTimer::timeout, screen.get(), [&] { screen->looking(); });
        looking.start(500);
        screen->looking();
        screen->state();
        waitFor(3000); // the first whole picture
        const std::uint64_t turnsBefore = turns;
        const double guiBefore = threadCpuMs();
        waitFor(10000);
        const double guiCpu = threadCpuMs() - guiBefore;
        const std::uint64_t counted = turns - turnsBefore;
        looking.stop();
        delete live;
        screen->leave();
        screen.reset();
        stopProcess(animator);
        if (counted == 0) {
            state.SkipWithError("no pictures came");
            return;
        }
        state.counters["gui_ms_per_update"] = guiCpu / double(counted);
        state.counters["updates_per_s"] = double(counted) / 10.0;
        state.counters["shown_width"] = shownWidth;
    }
}

} // namespace

BENCHMARK(liveConsoleAgainstViewer)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->ArgNames({"flat", "encoding"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(wideScreenGuiThread)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--animate") {
        const std::atomic<bool> never{false};
        return XvncAnimation::animateNoisily(QString::fromLocal8Bit(argv[2]), never) ? 0 : 1;
    }
    return zorv::bench::runBenchmarks(argc, argv);
}
