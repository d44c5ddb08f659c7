// bench-links: ui
// bench-needs: keyring display
// The program's start with 500 KVMs in its settings: from the start of the process until its
// first wall window has been drawn (the fastest, the median and the slowest of the starts), the
// CPU time it used until then and the memory it holds then; once with the graphics driver's
// shader cache as the earlier starts left it (warm) and once with it empty at every start
// (cold). The trail of the fastest start, each step with its time since the process was
// started, goes to standard error: where the time goes. Run it with a Secret Service, as the
// program has in a session: tools/run-test --keyring --display -- build/bench/bench_start
// (ZORV_BENCH_PROGRAM=<path> starts another build of the program instead).
#include "support/process_use.h"
#include "support/qt_bench.h"
#include "support/program_rig.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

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

// One step of the start-up trail and when its line came, in milliseconds since the start.
struct Step {
    double ms;
    QByteArray line;
};

// When the trail tells of the step (the window's first frame drawn unless told); 0 when it does not.
double drawnAt(const std::vector<Step>& steps, const char* step = "drawn wall window")
{
    for (const Step& each : steps) {
        if (each.line == step)
            return each.ms;
    }
    return 0;
}

// Reads the program's standard error until its trail says the wall's cards were drawn (in the
// frame after the window's first), timing each trail line as it comes; nothing when the window
// was not drawn within the time.
std::vector<Step> trailUntilDrawn(QProcess& program, const QElapsedTimer& since, int ms)
{
    std::vector<Step> steps;
    QByteArray pending;
    // A program whose trail has no cards' frame is waited for a few seconds past its first.
    while (since.elapsed() < ms && program.state() != QProcess::NotRunning &&
           !(drawnAt(steps) > 0 && since.elapsed() > drawnAt(steps) + 5000)) {
        program.waitForReadyRead(2);
        pending += program.readAllStandardError();
        const double now = double(since.nsecsElapsed()) / 1e6;
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            if (!line.startsWith("zorv.start: "))
                continue;
            steps.push_back({now, line.mid(12)});
            if (steps.back().line == "drawn wall cards")
                return steps;
        }
    }
    return drawnAt(steps) ? steps : std::vector<Step>{};
}

// Qt Quick keeps the programs it linked below the program's cache folder: they go as well.
void forgetQtShaders(const QString& cacheHome)
{
    QDirIterator folders(cacheHome, {QStringLiteral("qtshadercache*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    QStringList found;
    while (folders.hasNext())
        found.append(folders.next());
    for (const QString& folder : found)
        QDir(folder).removeRecursively();
}

void printTrail(const char* title, const std::vector<Step>& steps)
{
    std::fprintf(stderr, "%s\n", title);
    double before = 0;
    for (const Step& step : steps) {
        std::fprintf(stderr, "  %7.1f ms  +%6.1f  %s\n", step.ms, step.ms - before, step.line.constData());
        before = step.ms;
    }
}

void startToFirstDrawnWindow(benchmark::State& state, bool emptyShaderCache)
{
    ProgramRig rig;
    // A profile in use has its app password: the program starts unlocked, as on a user's PC.
    if (!rig.setAppPassword(QStringLiteral("a long app password"))) {
        state.SkipWithError("the app password was not set");
        return;
    }
    rig.holdDevices(ProgramRig::devices(int(state.range(0))));
    // Another build of the program, for a side-by-side figure.
    if (const QString other = qEnvironmentVariable("ZORV_BENCH_PROGRAM"); !other.isEmpty())
        rig.program = other;
    std::vector<double> drawn;
    std::vector<double> cardsDrawn; // the frame after the first, with the wall's cards
    std::vector<double> cpu;
    std::vector<double> resident;
    std::vector<Step> fastest;
    for (auto _ : state) {
        QTemporaryDir shaders;
        if (emptyShaderCache) {
            rig.environment.insert(QStringLiteral("MESA_SHADER_CACHE_DIR"), shaders.path());
            forgetQtShaders(rig.cacheHome());
        }
        QElapsedTimer since;
        since.start();
        const auto program = rig.start();
        const std::vector<Step> steps = trailUntilDrawn(*program, since, 60000);
        if (steps.empty()) {
            state.SkipWithError("the window was not drawn");
            return;
        }
        drawn.push_back(drawnAt(steps));
        cardsDrawn.push_back(drawnAt(steps, "drawn wall cards"));
        // All its threads: on a loaded machine a steadier figure than the time on the clock.
        cpu.push_back(zorv::bench::processCpuMs(program->processId()));
        if (fastest.empty() || drawnAt(steps) < drawnAt(fastest))
            fastest = steps;
        QThread::msleep(1000);
        resident.push_back(residentOf(program->processId()));
        const auto window = ProgramRig::waitForWindow(program->processId());
        if (!window || ProgramRig::quit(*program, *window, 30000) != 0) {
            state.SkipWithError("the program did not end cleanly");
            return;
        }
    }
    state.counters["drawn_ms"] = zorv::bench::best(drawn);
    // The spread of the starts on a busy machine.
    std::vector<double> sorted = drawn;
    std::sort(sorted.begin(), sorted.end());
    state.counters["drawn_median_ms"] = sorted[sorted.size() / 2];
    state.counters["drawn_max_ms"] = sorted.back();
    state.counters["cards_drawn_ms"] = zorv::bench::best(cardsDrawn);
    state.counters["cpu_ms"] = zorv::bench::best(cpu);
    state.counters["resident_mib"] = zorv::bench::best(resident) / (1024 * 1024);
    const QByteArray title = QByteArrayLiteral("The fastest start with ") + QByteArray::number(state.range(0)) +
                             (emptyShaderCache ? " KVMs and an empty shader cache:" : " KVMs:");
    printTrail(title.constData(), fastest);
}

void BM_StartToFirstDrawnWindow(benchmark::State& state) { startToFirstDrawnWindow(state, false); }
void BM_StartWithAnEmptyShaderCache(benchmark::State& state) { startToFirstDrawnWindow(state, true); }

} // namespace

BENCHMARK(BM_StartToFirstDrawnWindow)->Arg(0)->Arg(500)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartWithAnEmptyShaderCache)->Arg(500)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return zorv::bench::runGuiBenchmarks(argc, argv); }
