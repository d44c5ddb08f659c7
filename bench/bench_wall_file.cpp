// A wall file of 2000 devices (each with a password) and 500 saved actions: written and sealed,
// and opened, at the program's scrypt cost, each beside the same work with the key made by a
// quick digest, so that the part scrypt takes shows; and the laying out of its 2000 entries
// against a wall of 2000 other KVMs. The peak memory of the process is reported after each.
#include "core/localwall/wall_exchange.h"
#include "core/wallfile/file_work.h"
#include "core/wallfile/wall_file.h"

#include <QCryptographicHash>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

using namespace zorv;
using namespace zorv::core;

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

exchange::Sealing quickSealing()
{
    return exchange::Sealing{scrypt::Cost{}, [](QByteArrayView phrase, QByteArrayView salt, const scrypt::Cost&,
                                                 std::stop_token) -> base::Result<SecretKey> {
        const QByteArray digest = QCryptographicHash::hash(QByteArray(phrase.toByteArray() + salt.toByteArray()),
            QCryptographicHash::Sha256);
        SecretKey key;
        std::copy_n(digest.constData(), SecretKey::size, key.bytes.data());
        return key;
    }};
}

exchange::Content bigWall()
{
    exchange::Content content;
    std::vector<exchange::DeviceEntry> devices(2000);
    for (int i = 0; i < 2000; ++i) {
        exchange::DeviceEntry& device = devices[std::size_t(i)];
        device.name = QStringLiteral("Rack %1 machine").arg(i);
        device.address = QStringLiteral("https://10.1.%1.%2").arg(i / 250).arg(i % 250 + 1);
        device.kind = QStringLiteral("kvmd");
        device.tls = QStringLiteral("system");
        device.password = QStringLiteral("password number %1").arg(i);
        device.group = QStringLiteral("Group %1").arg(i % 20);
    }
    content.devices = devices;
    std::vector<exchange::ActionEntry> actions(500);
    for (int i = 0; i < 500; ++i) {
        actions[std::size_t(i)].name = QStringLiteral("Action %1").arg(i);
        actions[std::size_t(i)].keys = QStringLiteral("ControlLeft,AltLeft,Delete");
    }
    content.actions = actions;
    content.wall = exchange::WallSettings{2.0, true};
    content.made = 1;
    return content;
}

const auto phrase = std::optional(base::WipedBytes::copyOf("a long passphrase of the user"));

void sealing(benchmark::State& state, bool realKey)
{
    const exchange::Content content = bigWall();
    const exchange::Sealing sealing = realKey ? exchange::standardSealing() : quickSealing();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto written = exchange::writeSealed(content, phrase, sealing, {});
        if (!written.ok()) {
            state.SkipWithError(written.error().message.c_str());
            return;
        }
        bytes = written.value().bytes.size();
    }
    state.counters["file_KiB"] = double(bytes) / 1024.0;
    state.counters["peak_rss_MiB"] = peakMiB();
}

void opening(benchmark::State& state, bool realKey)
{
    const exchange::Sealing sealing = realKey ? exchange::standardSealing() : quickSealing();
    const auto written = exchange::writeSealed(bigWall(), phrase, sealing, {});
    if (!written.ok()) {
        state.SkipWithError("not written");
        return;
    }
    for (auto _ : state) {
        const auto opened = exchange::openOnThread(written.value().bytes, phrase, sealing.derive, {});
        if (!opened.ok() || opened.value().devices->size() != 2000) {
            state.SkipWithError("not opened");
            return;
        }
    }
    state.counters["peak_rss_MiB"] = peakMiB();
}

void layingOut(benchmark::State& state)
{
    const exchange::Content content = bigWall();
    WallExchange::WallNow now;
    for (int i = 0; i < 2000; ++i) {
        OwnKvm record;
        record.id = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0'));
        record.name = QStringLiteral("Other %1").arg(i);
        record.address = QStringLiteral("https://172.16.%1.%2").arg(i / 250).arg(i % 250 + 1);
        now.kvms.append(record);
    }
    now.hasActionName = [](const QString&) { return false; };
    for (auto _ : state) {
        auto [laidOut, kept] = WallExchange::judge(content, now);
        benchmark::DoNotOptimize(laidOut.devices.size());
    }
    state.counters["peak_rss_MiB"] = peakMiB();
}

} // namespace

BENCHMARK_CAPTURE(sealing, scrypt_and_sealing, true)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(sealing, without_scrypt, false)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(opening, scrypt_and_opening, true)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(opening, without_scrypt, false)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(layingOut)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_MAIN();
