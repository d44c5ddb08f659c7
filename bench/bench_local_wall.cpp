// The wall of this PC at scale: 100, 500 and 2000 PiKVMs, each at a loopback address of its
// own (127.1.x.y), served by fake kvmd processes of up to 250 devices each, the devices taking
// turns among them (the time from start until every card shows its device's own status, the CPU
// the looks take per second at the default pace, in all and per device, the looks begun per
// device and second beside the pace's own rate, the CPU of the fakes apart from the program's,
// the threads the program runs and those a wall leaves once it is gone), and the settings write
// of a list of 2000 KVMs.
#include "support/held_secrets.h"
#include "support/local_wall_waits.h"
#include "support/process_use.h"
#include "support/qt_bench.h"

#include "core/localwall/kvm_password.h"
#include "core/localwall/local_wall.h"
#include "core/secrets/secret_store.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/driver_paces.h"
#include "core/wall/wall_own_paces.h"
#include "core/wall/wall_records.h"
#include "tests/build_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QMap>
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
using zorv::bench::processCpuMs;
using zorv::bench::threadCpuMicros;
using zorv::bench::statusesOf;
using zorv::bench::waitFor;

// The devices each fake kvmd serves at most.
constexpr int devicesPerFake = 250;

int fakesFor(int devices)
{
    return (devices + devicesPerFake - 1) / devicesPerFake;
}

// Device i's own loopback address. The devices take turns among the fakes (device i is served by
// fake i % fakes, at 127.1.(i % fakes).(i / fakes + 1)): the wall asks its devices in their
// order, and devices of their own would each answer at once, so no one fake serves the devices
// being asked while the others wait.
QString deviceHost(int i, int fakes)
{
    return QStringLiteral("127.1.%1.%2").arg(i % fakes).arg(i / fakes + 1);
}

// The records of the devices; `port` 0: addresses that no one answers (10.x.y.z).
QList<OwnKvm> kvms(int count, int port, int fakes = 1)
{
    QList<OwnKvm> list;
    for (int i = 0; i < count; ++i) {
        OwnKvm record;
        record.id = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0'));
        record.name = QStringLiteral("KVM %1").arg(i);
        record.address = port == 0 ? QStringLiteral("https://10.%1.%2.%3").arg(i >> 16 & 255).arg(i >> 8 & 255).arg(i & 255)
                                   : QStringLiteral("http://%1:%2").arg(deviceHost(i, fakes)).arg(port);
        record.asked = false;
        list.append(record);
    }
    return list;
}

// The threads of this process.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

void heldOnFakes(benchmark::State& state)
{
    const int devices = int(state.range(0));
    constexpr int seconds = 10;
    // The fakes listen on one port each: the first picks it, the others are asked for it.
    std::vector<std::unique_ptr<QProcess>> fakes;
    int port = 0;
    const int fakeCount = fakesFor(devices);
    for (int fake = 0; fake < fakeCount; ++fake) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral("/usr/bin/python3"));
        QStringList arguments{zorv::test::sourcePath(u"/tests/peers/kvmd/kvmd_peer.py"), QStringLiteral("--host"),
            deviceHost(fake, fakeCount), QStringLiteral("--hosts"), QString::number((devices - fake + fakeCount - 1) / fakeCount)};
        if (port > 0)
            arguments << QStringLiteral("--port") << QString::number(port);
        process->setArguments(arguments);
        process->start();
        QDeadlineTimer started(20000);
        while (!process->canReadLine() && process->waitForReadyRead(int(started.remainingTime()))) {
        }
        const int said = process->readLine().trimmed().toInt();
        if (said <= 0 || (port > 0 && said != port)) {
            state.SkipWithError("a fake kvmd did not start");
            return;
        }
        port = said;
        fakes.push_back(std::move(process));
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    HeldSecrets secrets;
    {
        Settings file(path);
        SettingsValues values = file.values();
        values.kvms = kvms(devices, port, fakeCount);
        for (const OwnKvm& record : values.kvms)
            secrets.entries.insert(secretNameOf(record.id), passwordBinding(record).value() + "test");
        (void)file.save(values);
    }

    double firstStatusSeconds = 0;
    double cpuPerSecond = 0;
    double fakesPerSecond = 0;
    double guiPerSecond = 0;
    double looksPerSecond = 0;
    int threads = 0;
    const int threadsBefore = threadCount();
    const auto fakesCpuMs = [&fakes] {
        double sum = 0;
        for (const auto& fake : fakes)
            sum += processCpuMs(fake->processId());
        return sum;
    };
    for (auto _ : state) {
        Settings settings(path);
        QElapsedTimer clock;
        clock.start();
        LocalWall wall(settings, secrets, DriverPaces{});
        // The views ask the statuses once a second; the wall asks and looks at its own pace.
        for (;;) {
            const QHash<QString, Status> statuses = statusesOf(wall);
            int connecting = 0;
            for (const Status& status : statuses)
                connecting += status.state == u"connecting";
            if (connecting == 0 || clock.elapsed() > 600000)
                break;
            waitFor(100);
        }
        firstStatusSeconds = clock.elapsed() / 1000.0;
        // The CPU over the time it took: a status question waits for the looks it starts (up
        // to the look limit), so the ten questions a second apart take longer than ten seconds.
        // The program's own CPU (all its threads, none of the fakes') and the fakes' apart.
        int looks = 0;
        const QMetaObject::Connection counted = QObject::connect(&wall, &LocalWall::looking, [&looks] { ++looks; });
        const qint64 cpuBefore = ownCpuMicros();
        const qint64 guiBefore = threadCpuMicros();
        const double fakesBefore = fakesCpuMs();
        QElapsedTimer held;
        held.start();
        for (int i = 0; i < seconds; ++i) {
            (void)statusesOf(wall);
            waitFor(1000);
        }
        const double heldNs = double(held.nsecsElapsed());
        cpuPerSecond = double(ownCpuMicros() - cpuBefore) / heldNs * 1e6;
        guiPerSecond = double(threadCpuMicros() - guiBefore) / heldNs * 1e6;
        fakesPerSecond = (fakesCpuMs() - fakesBefore) / heldNs * 1e9;
        looksPerSecond = looks / heldNs * 1e9;
        QObject::disconnect(counted);
        threads = threadCount();
        wall.end();
    }
    // The threads the wall left once it was gone: its network managers end on the network end
    // thread, each waiting for its own thread, which takes a moment.
    QElapsedTimer gone;
    gone.start();
    while (threadCount() > threadsBefore && gone.elapsed() < 10000)
        waitFor(50);
    state.counters["threads_left"] = threadCount() - threadsBefore;
    state.counters["first_status_s"] = firstStatusSeconds;
    state.counters["cpu_ms_per_s"] = cpuPerSecond;
    state.counters["cpu_us_per_device_s"] = cpuPerSecond * 1000 / devices;
    state.counters["cpu_us_per_look"] = looksPerSecond > 0 ? cpuPerSecond * 1000 / looksPerSecond : 0;
    // Each device's looks a second against the pace's (one look every lookEvery, 2.5 s).
    state.counters["looks_per_device_s"] = looksPerSecond / devices;
    state.counters["pace_looks_per_device_s"] = 1000.0 / DriverPaces{}.kvmd.lookEvery;
    // The most the wall's batches of looks let each device have (so many looks a batch, batches
    // so far apart).
    const WallOwnPaces own;
    state.counters["batch_looks_per_device_s"] = 1000.0 * own.looksPerBatch / own.batchSpacing / devices;
    state.counters["fakes_cpu_ms_per_s"] = fakesPerSecond;
    // The part of the program's CPU that the GUI thread (the wall and its drivers) takes; the
    // rest is the network threads'.
    state.counters["gui_cpu_ms_per_s"] = guiPerSecond;
    state.counters["threads"] = threads;
    for (const auto& fake : fakes) {
        fake->kill();
        fake->waitForFinished();
    }
}

void settingsWriteOf2000(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    {
        Settings file(path);
        SettingsValues values = file.values();
        values.kvms = kvms(2000, 0);
        (void)file.save(values);
    }
    HeldSecrets secrets;
    Settings settings(path);
    LocalWall wall(settings, secrets, DriverPaces{});
    QList<QString> order;
    for (const OwnKvm& record : wall.kvms())
        order.prepend(record.id);
    for (auto _ : state) {
        QEventLoop loop;
        wall.arrange(order, [&](zorv::base::Result<QList<QString>> got) {
            order = got.value();
            std::reverse(order.begin(), order.end());
            loop.quit();
        });
        loop.exec();
    }
}

} // namespace

BENCHMARK(heldOnFakes)->Arg(100)->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(settingsWriteOf2000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Thousands of devices hold a connection or two each.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    return zorv::bench::runBenchmarks(argc, argv);
}
