// bench-links: ui engine
// bench-needs: display
// The enlarged console over a real Xvnc (800 by 600) on this display:
//   openToPicture   from the console being asked for (the loader of a double-clicked card)
//                   with the machine's live already open in the window to the first frame that
//                   draws it large, median and 99th percentile over 30 openings
//   pointerToXvnc   from a pointer move over the controlled picture (a mouse event given to
//                   the window) to the Xvnc's own pointer having moved there, read by an X
//                   client of the benchmark's own, median and 99th percentile over 200 moves
// and one 1080p30 H.264 clip shown large at fit:
//   cpu_ms_per_s    the program's own CPU time per second while it plays (every thread of the
//                   process but the software rasteriser's "llvmpipe-N", told apart by the
//                   threads' names), with its GUI, render and decode threads' shares, beside
//   ffmpeg_ms_per_s ffmpeg -threads 1 decoding the same clip, per second of video
//   ffmpeg_rgb_ms_per_s  the same, its pictures turned into RGB as a drawing program needs them
//   decode_faults_per_picture  fresh memory pages the decode threads met per picture: near
//                   nought while pictures come from buffers used before
//   raster_ms_per_s the rasteriser's CPU time per second, which a graphics card would take
//   frames_per_s    the frames the window drew per second: the clip brings 30 pictures a second,
//                   and a frame more than one per picture costs the render thread a whole frame
// The clip plays 5 seconds while measured; ZORV_BENCH_SECONDS sets a longer time, so that a
// profiler can attach to the threads meanwhile.
#include "core/drivers/vnc/vnc_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/support/xvnc_peer.h"
#include "engine/support/clips.h"
#include "qml/support/console_window.h"
#include "ui/support/clip_live.h"
#include "support/qt_bench.h"
#include "support/video_wall.h"
#include "ui/live/video_tile.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>


namespace {

using namespace zorv;

std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void enlargedConsole(benchmark::State& state)
{
    test::registerConsoleTypes();
    test::XvncPeer xvnc;
    if (!xvnc.start(800, 600, 24)) {
        state.SkipWithError("no Xvnc");
        return;
    }
    core::VncDevice::Pace pace;
    pace.pacing = std::make_shared<core::SignInPacing>(64, std::function<qint64()>());
    core::VncDevice device({QStringLiteral("vnc://127.0.0.1:%1").arg(xvnc.port()), false, QByteArray()}, QString(), pace);
    std::unique_ptr<core::OwnLive> shared = device.makeLive();
    test::ConsoleWindow rig(*shared, false);
    rig.window.show();
    rig.window.requestActivate();
    if (!QTest::qWaitForWindowActive(&rig.window) ||
        !QTest::qWaitFor([&] { return rig.picture->shown() && rig.control.pictureSize().width() == 800; }, 20000)) {
        state.SkipWithError("the live did not open");
        return;
    }
    rig.machine.setWindowInFront(true);

    std::vector<double> opening;
    std::vector<double> moving;
    for (auto _ : state) {
        opening.clear();
        for (int i = 0; i < 30; ++i) {
            std::int64_t drawn = 0;
            const std::int64_t asked = nowUs();
            rig.open();
            auto* tile = rig.part("enlargedScreen")->findChild<ui::VideoTile*>();
            const auto watch = QObject::connect(&rig.window, &QQuickWindow::frameSwapped, &rig.window, [&] {
                if (drawn == 0 && tile->property("stream").toInt() != 0)
                    drawn = nowUs();
            }, Qt::DirectConnection);
            QTest::qWaitFor([&] { return drawn != 0; }, 5000);
            QObject::disconnect(watch);
            if (drawn == 0) {
                state.SkipWithError("the large picture was not drawn");
                return;
            }
            opening.push_back(double(drawn - asked));
            if (i + 1 < 30)
                rig.close();
        }

        rig.control.take();
        if (!QTest::qWaitFor([&] { return rig.control.on(); }, 20000)) {
            state.SkipWithError("control was not taken");
            return;
        }
        // An X client of our own watches the Xvnc's pointer from a thread of its own.
        std::atomic<int> seenX{-1};
        std::atomic<std::int64_t> seenAt{0};
        std::atomic<bool> stop{false};
        std::thread watcher([&] {
            Display* d = XOpenDisplay(xvnc.display().toLatin1().constData());
            if (d == nullptr)
                return;
            Window root = DefaultRootWindow(d), child = 0, rootBack = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            while (!stop.load()) {
                XQueryPointer(d, root, &rootBack, &child, &rx, &ry, &wx, &wy, &mask);
                if (rx != seenX.load()) {
                    seenAt.store(nowUs());
                    seenX.store(rx);
                }
            }
            XCloseDisplay(d);
        });
        moving.clear();
        // The pointer comes into the window first.
        QTest::mouseMove(&rig.window, rig.placeOf(QPointF(300, 300)));
        QTest::mouseMove(&rig.window, rig.placeOf(QPointF(301, 300)));
        QTest::qWait(200);
        for (int i = 0; i < 200; ++i) {
            const int machineX = 100 + (i % 2) * 400 + i % 7;
            const QPoint at = rig.placeOf(QPointF(machineX, 300));
            const std::int64_t sent = nowUs();
            QTest::mouseMove(&rig.window, at);
            if (!QTest::qWaitFor([&] { return std::abs(seenX.load() - machineX) <= 1 && seenAt.load() >= sent; }, 3000)) {
                stop = true;
                watcher.join();
                state.SkipWithError("the Xvnc's pointer did not move");
                return;
            }
            moving.push_back(double(seenAt.load() - sent));
            QTest::qWait(20);
        }
        stop = true;
        watcher.join();
    }
    bench::countSpread(state, opening, "openToPicture_");
    bench::countSpread(state, moving, "pointerToXvnc_");
}

// A machine whose every viewer plays the clip.
class ClipMachine : public core::OwnLive {
public:
    explicit ClipMachine(QList<test::Unit> units) : units(std::move(units)) {}
    std::unique_ptr<core::Live> openHandle(core::Live::Need) override { return std::make_unique<test::ClipLive>(units); }
    void end(const base::Error&) override {}

private:
    QList<test::Unit> units;
};

void fitCpu(benchmark::State& state)
{
    test::registerConsoleTypes();
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("clip.h264"));
    const QList<test::Unit> units =
        test::h264Clip(QStringLiteral("testsrc2=size=1920x1080:rate=30"), QStringLiteral("high"), 300, 60);
    QFile out(file);
    if (units.isEmpty() || !out.open(QIODevice::WriteOnly)) {
        state.SkipWithError("no clip");
        return;
    }
    for (const test::Unit& unit : units)
        out.write(unit.bytes);
    out.close();
    ClipMachine machine(units);
    test::ConsoleWindow rig(machine);
    rig.window.show();
    if (!QTest::qWaitForWindowExposed(&rig.window) || !QTest::qWaitFor([&] { return rig.picture->shown(); }, 20000)) {
        state.SkipWithError("the clip did not show");
        return;
    }
    bench::ThreadCpu used;
    double seconds = 1;
    std::atomic<int> frames{0};
    QObject::connect(&rig.window, &QQuickWindow::frameSwapped, &rig.window, [&] { ++frames; }, Qt::DirectConnection);
    for (auto _ : state) {
        QTest::qWait(1000);
        frames = 0;
        const bench::ThreadCpu before = bench::threadCpu();
        QElapsedTimer played;
        played.start();
        QEventLoop quiet;
        const int playSeconds = qEnvironmentVariableIntValue("ZORV_BENCH_SECONDS");
        QTimer::singleShot(playSeconds > 0 ? playSeconds * 1000 : 5000, &quiet, &QEventLoop::quit);
        quiet.exec();
        const bench::ThreadCpu after = bench::threadCpu();
        seconds = double(played.elapsed()) / 1000.0;
        state.counters["frames_per_s"] = double(frames.load()) / seconds;
        used = {after.rasteriser - before.rasteriser, after.own - before.own, after.gui - before.gui,
                after.render - before.render, after.decode - before.decode, after.decodeFaults - before.decodeFaults};
    }
    // ffmpeg's own CPU per second of video, with its extra arguments before the output.
    const auto ffmpegMsPerS = [&](const QStringList& extra) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-benchmark", "-threads", "1", "-i", file} + extra +
                                                   QStringList{"-f", "null", "-"});
        ffmpeg.waitForFinished(120000);
        const QRegularExpressionMatch times = QRegularExpression(QStringLiteral("utime=([0-9.]+)s stime=([0-9.]+)s"))
                                                  .match(QString::fromLatin1(ffmpeg.readAllStandardError()));
        return times.hasMatch() ? (times.captured(1).toDouble() + times.captured(2).toDouble()) * 1000.0 /
                                      (double(units.size()) / 30.0)
                                : -1.0;
    };
    state.counters["ffmpeg_ms_per_s"] = ffmpegMsPerS({});
    state.counters["ffmpeg_rgb_ms_per_s"] = ffmpegMsPerS({"-pix_fmt", "bgra"});
    // The clip plays at 30 pictures a second.
    state.counters["decode_faults_per_picture"] = used.decodeFaults / (seconds * 30.0);
    state.counters["cpu_ms_per_s"] = used.own * 1000.0 / seconds;
    state.counters["gui_ms_per_s"] = used.gui * 1000.0 / seconds;
    state.counters["render_ms_per_s"] = used.render * 1000.0 / seconds;
    state.counters["decode_ms_per_s"] = used.decode * 1000.0 / seconds;
    state.counters["raster_ms_per_s"] = used.rasteriser * 1000.0 / seconds;
}

} // namespace

BENCHMARK(fitCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(enlargedConsole)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
