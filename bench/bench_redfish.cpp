// Redfish servers on the wall of this PC: 100 controllers, each at a loopback address of its own
// (127.2.0.1 to 127.2.0.100), served by one fake controller process over plain HTTP (the time
// from start until every card shows its server's status, and the CPU the looks take per second,
// in all and per controller), and one press of the locator light to its answer.
#include "support/held_secrets.h"
#include "support/local_wall_waits.h"
#include "support/process_use.h"
#include "support/qt_bench.h"

#include "core/actions/action.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/localwall/kvm_password.h"
#include "core/localwall/local_wall.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/wall_records.h"
#include "tests/build_paths.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace zorv::core;

namespace {

using zorv::bench::HeldSecrets;
using zorv::bench::ownCpuMicros;
using zorv::bench::statusesOf;
using zorv::bench::waitFor;

// The fake controller as `count` controllers from 127.2.0.1; its port, or 0.
int startFakes(QProcess& process, int count)
{
    process.setProgram(QStringLiteral("/usr/bin/python3"));
    process.setArguments({zorv::test::sourcePath(u"/tests/peers/bmc/redfish_peer.py"), QStringLiteral("--host"),
                          QStringLiteral("127.2.0.1"), QStringLiteral("--hosts"), QString::number(count)});
    process.start();
    QDeadlineTimer started(20000);
    while (!process.canReadLine() && process.waitForReadyRead(int(started.remainingTime()))) {
    }
    return process.readLine().trimmed().toInt();
}

void hundredControllers(benchmark::State& state)
{
    constexpr int controllers = 100;
    constexpr int seconds = 10;
    QProcess fake;
    const int port = startFakes(fake, controllers);
    if (port <= 0) {
        state.SkipWithError("the fake controller did not start");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    HeldSecrets secrets;
    {
        Settings file(path);
        SettingsValues values = file.values();
        for (int i = 0; i < controllers; ++i) {
            OwnKvm record;
            record.id = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0'));
            record.name = QStringLiteral("Server %1").arg(i);
            record.kind = QStringLiteral("redfish");
            record.address = QStringLiteral("http://127.2.0.%1:%2").arg(i + 1).arg(port);
            record.asked = false;
            values.kvms.append(record);
            secrets.entries.insert(secretNameOf(record.id), passwordBinding(record).value() + "test");
        }
        (void)file.save(values);
    }
    double firstStatusSeconds = 0;
    double cpuPerSecond = 0;
    int online = 0;
    for (auto _ : state) {
        Settings settings(path);
        QElapsedTimer clock;
        clock.start();
        LocalWall wall(settings, secrets, DriverPaces{});
        for (;;) {
            const QHash<QString, Status> statuses = statusesOf(wall);
            int connecting = 0;
            online = 0;
            for (const Status& status : statuses) {
                connecting += status.state == u"connecting";
                online += status.state == u"online";
            }
            if (connecting == 0 || clock.elapsed() > 300000)
                break;
            waitFor(50);
        }
        firstStatusSeconds = clock.elapsed() / 1000.0;
        const qint64 cpuBefore = ownCpuMicros();
        QElapsedTimer held;
        held.start();
        for (int i = 0; i < seconds; ++i) {
            (void)statusesOf(wall);
            waitFor(1000);
        }
        cpuPerSecond = double(ownCpuMicros() - cpuBefore) / double(held.nsecsElapsed()) * 1e6;
        wall.end();
    }
    state.counters["first_status_s"] = firstStatusSeconds;
    state.counters["online"] = online;
    state.counters["cpu_ms_per_s"] = cpuPerSecond;
    state.counters["cpu_us_per_controller_s"] = cpuPerSecond * 1000 / controllers;
    fake.kill();
    fake.waitForFinished();
}

void pressToAnswer(benchmark::State& state)
{
    QProcess fake;
    const int port = startFakes(fake, 1);
    if (port <= 0) {
        state.SkipWithError("the fake controller did not start");
        return;
    }
    RedfishPace pace;
    pace.pacing = std::make_shared<SignInPacing>(64, nullptr);
    RedfishDevice device(RedfishDevice::Where{QUrl(QStringLiteral("http://127.2.0.1:%1").arg(port)), QStringLiteral("admin"),
                                              false, {}, {}, {}, false},
                         QStringLiteral("test"), pace);
    const auto press = [&device](const char* word) {
        Action action;
        action.kind = QString::fromLatin1(word);
        bool fine = false;
        QEventLoop loop;
        device.act(action, [&](zorv::base::Result<Done> done) {
            fine = done.ok();
            loop.quit();
        });
        loop.exec();
        return fine;
    };
    if (!press("locate_off")) { // signed in, the server found
        state.SkipWithError("the first press failed");
        return;
    }
    std::vector<double> micros;
    bool lit = false;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        lit = !lit;
        if (!press(lit ? "locate_on" : "locate_off")) {
            state.SkipWithError("a press failed");
            break;
        }
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    if (!micros.empty())
        zorv::bench::countSpread(state, micros);
    fake.kill();
    fake.waitForFinished();
}

} // namespace

BENCHMARK(hundredControllers)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(pressToAnswer)->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return zorv::bench::runBenchmarks(argc, argv);
}
