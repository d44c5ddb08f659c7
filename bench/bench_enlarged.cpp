// bench-links: ui
// bench-needs: display
// The enlarged console over a real Xvnc (800 by 600) on this display:
//   openToPicture   from the console being asked for (the loader of a double-clicked card)
//                   with the machine's live already open in the window to the first frame that
//                   draws it large, median and 99th percentile over 30 openings
//   pointerToXvnc   from a pointer move over the controlled picture (a mouse event given to
//                   the window) to the Xvnc's own pointer having moved there, read by an X
//                   client of the benchmark's own, median and 99th percentile over 200 moves
#include "core/drivers/vnc/vnc_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/support/xvnc_peer.h"
#include "qml/support/console_window.h"
#include "support/qt_bench.h"
#include "ui/control/relative_pointer.h"
#include "ui/video_tile.h"

#include <QtTest/QTest>

#include <benchmark/benchmark.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <thread>

void qml_register_types_Zorv();

namespace {

using namespace zorv;

std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void enlargedConsole(benchmark::State& state)
{
    qml_register_types_Zorv();
    ui::registerVideoTile();
    ui::registerControlView();
    ui::registerRelativePointer();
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
            auto* tile = rig.console->findChild<QQuickItem*>(QStringLiteral("enlargedTile"));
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

} // namespace

BENCHMARK(enlargedConsole)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
