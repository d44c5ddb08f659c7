// bench-links: ui
// bench-needs: display
// Console control's key path on this display, over 300 taps sent through XTEST:
//   xEventToMachine  from the fake key event's send to the X server to the machine's live
//                    being handed the key (the key source's thread, its wake-up of the GUI
//                    thread, the judging of the key and machine control), median and 99th
//                    percentile
//   idleCpu          CPU time of the whole process per second while control is held and no
//                    key comes (the key source's periodic check every 100 ms included)
#include "core/wall/live.h"
#include "support/qt_bench.h"
#include "ui/control/control_view.h"
#include "ui/control/keys_kept.h"
#include "ui/control/machine_control.h"
#include "ui/control/x_key_source.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QRasterWindow>
#include <QtTest/QTest>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

namespace {

std::int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class TimedLive : public zorv::core::Live {
public:
    bool isOpen() const override { return true; }
    int pointerMode() const override { return 1; }
    bool hasControl() const override { return true; }
    void askControl(bool take) override
    {
        if (take)
            QMetaObject::invokeMethod(this, [this] { Q_EMIT controlChanged(true, {}, {}); }, Qt::QueuedConnection);
    }
    void key(std::uint16_t, bool down) override
    {
        if (!down)
            return;
        handed = nowUs();
        if (came)
            came->quit();
    }
    std::int64_t handed = 0;
    QEventLoop* came = nullptr;
};

class PlainWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {}
};

double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

void keyPath(benchmark::State& state)
{
    PlainWindow window;
    window.resize(200, 100);
    window.show();
    window.requestActivate();
    if (!QTest::qWaitForWindowActive(&window)) {
        state.SkipWithError("no active window");
        return;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    zorv::ui::ControlView view;
    zorv::ui::XKeySource keys(&window, {true, 300});
    zorv::ui::KeysKept kept;
    zorv::ui::MachineControl control(view, keys, &kept, zorv::ui::MachineControl::Times{});
    TimedLive live;
    control.setPossible(true);
    control.setWindowInFront(true);
    control.follow(&live, QStringLiteral("pc/bench"));
    view.take();
    if (!QTest::qWaitFor([&] { return view.on(); }, 5000)) {
        state.SkipWithError("control was not taken");
        return;
    }
    const auto send = [&](std::uint8_t type) {
        xcb_test_fake_input(c, type, 30 + 8, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    };
    std::vector<double> micros;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < 300; ++i) {
            live.handed = 0;
            const std::int64_t sent = nowUs();
            QEventLoop loop;
            live.came = &loop;
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            send(XCB_KEY_PRESS);
            if (live.handed == 0)
                loop.exec();
            live.came = nullptr;
            if (live.handed == 0) {
                state.SkipWithError("a key did not come");
                return;
            }
            micros.push_back(double(live.handed - sent));
            send(XCB_KEY_RELEASE);
            QTest::qWait(5);
        }
    }
    zorv::bench::countSpread(state, micros, "xEventToMachine_");
    const double before = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    QEventLoop quiet; // no polling of its own, unlike QTest::qWait
    QTimer::singleShot(3000, &quiet, &QEventLoop::quit);
    quiet.exec();
    state.counters["idleCpu_ms_per_s"] = (cpuSeconds() - before) * 1000.0 / (double(idle.elapsed()) / 1000.0);
    state.counters["stillOn"] = view.on() ? 1 : 0;
    xcb_disconnect(c);
}

} // namespace

BENCHMARK(keyPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
