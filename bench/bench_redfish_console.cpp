// A Redfish server's first picture through its controller, from a viewer's asking to its first
// picture, on the fake controller of tests/peers/bmc/redfish_peer.py: over RFB inside an
// OpenBMC controller's "/kvm/0" WebSocket from a real Xvnc, and through the vendor web page's
// sign-in and pass to the fake web console (tests/peers/bmc/bmc_console_peer.py). Each run is a
// new device whose card was looked at once: its Redfish session stands, its console is new.
#include "core/bmc/console_seats.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/live.h"
#include "support/qt_bench.h"

#include "support/redfish_fake.h"
#include "support/test_peer.h"
#include "support/xvnc_peer.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv::core;
using zorv::test::TestPeer;

namespace {

const QString controllerUuid = QStringLiteral("8f2a4b1c-0000-4000-8000-0000000b0c01");

// Milliseconds from a new device's viewer asking to its first picture; -1 when none came.
double firstPicture(const TestPeer& controller)
{
    RedfishPace pace;
    pace.pacing = std::make_shared<SignInPacing>(64, nullptr);
    pace.consoleSeats = ConsoleSeats::make();
    const QString card = zorv::test::cardOfFirstRedfishServer(controllerUuid);
    RedfishDevice device({controller.url(QStringLiteral("https")), QStringLiteral("admin"), true,
                          zorv::test::certificatePin(QStringLiteral("self-plain")), card, {}, false},
                         QStringLiteral("test"), pace);
    QSignalSpy looked(&device, &RedfishDevice::looked);
    device.look();
    if (!looked.wait(30000))
        return -1;
    const std::unique_ptr<OwnLive> own = device.makeLive();
    QElapsedTimer clock;
    clock.start();
    const std::unique_ptr<Live> viewer = own->openHandle(Live::Need{640, 30});
    QSignalSpy pictures(viewer.get(), &Live::pictureCame);
    if (!QTest::qWaitFor([&] { return !pictures.isEmpty(); }, 30000))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

void measure(benchmark::State& state, const TestPeer& controller)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const double ms = firstPicture(controller);
        if (ms < 0) {
            state.SkipWithError("no picture came");
            return;
        }
        state.SetIterationTime(ms / 1000);
        micros.push_back(ms * 1000);
    }
    zorv::bench::countSpread(state, micros);
}

void openBmcRfb(benchmark::State& state)
{
    zorv::test::XvncPeer xvnc;
    TestPeer controller;
    if (!xvnc.start(1024, 768, 24)
        || !zorv::test::startRedfish(controller, controllerUuid,
                                     {QStringLiteral("--openbmc"), QStringLiteral("--vnc-port"), QString::number(xvnc.port())})) {
        state.SkipWithError("the fakes did not start");
        return;
    }
    measure(state, controller);
}

void webConsole(benchmark::State& state)
{
    QTemporaryDir folder;
    TestPeer console;
    TestPeer controller;
    if (!zorv::test::startRedfishWebConsole(controller, console, folder.path(), controllerUuid, 1024, 768)) {
        state.SkipWithError("the fakes did not start");
        return;
    }
    measure(state, controller);
}

} // namespace

BENCHMARK(openBmcRfb)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(webConsole)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return zorv::bench::runBenchmarks(argc, argv);
}
