// bench-links: ui
// bench-needs: display
// The program's start with 500 KVMs in its settings: from the start of the process until its
// first wall window has been drawn, and the memory it holds then. Run it with a Secret Service,
// as the program has in a session: tools/run-test --keyring --display -- build/bench/bench_start
#include "support/qt_bench.h"
#include "support/program_rig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

// Resident memory of the process in bytes, from /proc.
double residentOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024;
    return 0;
}

void BM_StartToFirstDrawnWindow(benchmark::State& state)
{
    ProgramRig rig;
    // A profile in use has its app password: the program starts unlocked, as on a user's PC.
    if (!rig.setAppPassword(QStringLiteral("a long app password"))) {
        state.SkipWithError("the app password was not set");
        return;
    }
    rig.holdDevices(ProgramRig::devices(int(state.range(0))));
    std::vector<double> drawn;
    std::vector<double> resident;
    for (auto _ : state) {
        QElapsedTimer since;
        since.start();
        const auto program = rig.start();
        QByteArray errors;
        if (!ProgramRig::waitForTrail(*program, errors, QStringLiteral("drawn wall window"), 60000)) {
            state.SkipWithError("the window was not drawn");
            return;
        }
        drawn.push_back(double(since.nsecsElapsed()) / 1e6);
        QThread::msleep(1000);
        resident.push_back(residentOf(program->processId()));
        const auto window = ProgramRig::waitForWindow(program->processId());
        if (!window || ProgramRig::quit(*program, *window, 30000) != 0) {
            state.SkipWithError("the program did not end cleanly");
            return;
        }
    }
    state.counters["drawn_ms"] = zorv::bench::best(drawn);
    state.counters["resident_mib"] = zorv::bench::best(resident) / (1024 * 1024);
}

} // namespace

BENCHMARK(BM_StartToFirstDrawnWindow)->Arg(0)->Arg(500)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return zorv::bench::runGuiBenchmarks(argc, argv); }
