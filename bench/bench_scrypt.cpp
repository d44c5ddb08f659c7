// scrypt at the program's cost (N = 2^17, r = 8, p = 1, 32 bytes), ours beside OpenSSL's own
// EVP_PBE_scrypt in one run, with the working block each takes. The peak memory of the process
// after each is reported too (the kernel's high-water mark of resident memory).
#include "core/secrets/scrypt.h"

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <sys/resource.h>

namespace {

using namespace zorv::core;

const QByteArray password = "a long passphrase of the user";
const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void ours(benchmark::State& state)
{
    QByteArray out(32, 0);
    for (auto _ : state) {
        const auto done = scrypt::derive(password, salt, scrypt::Cost{}, std::span(out.data(), 32), {}, scrypt::systemMemory());
        if (!done.ok())
            state.SkipWithError("derive failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["block_MiB"] = double(scrypt::blockSize(scrypt::Cost{})) / 1048576.0;
    state.counters["peak_rss_MiB"] = peakMiB();
}
BENCHMARK(ours)->Unit(benchmark::kMillisecond)->MinTime(3);

void openssl(benchmark::State& state)
{
    unsigned char out[32];
    for (auto _ : state) {
        if (EVP_PBE_scrypt(password.constData(), password.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                           salt.size(), 131072, 8, 1, 1ull << 30, out, sizeof out)
            != 1)
            state.SkipWithError("EVP_PBE_scrypt failed");
        benchmark::DoNotOptimize(out);
    }
    state.counters["peak_rss_MiB"] = peakMiB();
}
BENCHMARK(openssl)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

BENCHMARK_MAIN();
