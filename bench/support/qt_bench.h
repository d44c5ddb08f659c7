// What the benchmark programs that run on a Qt event loop share: their main's work and the
// figures they report.
#pragma once

#include <string>
#include <vector>

#include <QStringList>

class QProcess;

namespace benchmark {
class State;
}

namespace zorv::bench {

// Runs the benchmarks the command line picks with a QCoreApplication alive; main's answer.
// In the console's report and the file's (--benchmark_out), the "best" row of a rate counter is
// its highest value among the runs.
int runBenchmarks(int argc, char** argv);
// The same with a QGuiApplication whose Qt Quick windows draw with OpenGL and share their
// contexts (the video engine's benchmarks; they need a display).
int runGuiBenchmarks(int argc, char** argv);

// Runs the event loop for the time given, as a program's thread waits between its events (and
// not in QTest::qWait's slices of sleep, which wake the thread a hundred times a second).
void waitFor(int milliseconds);

// The best of several runs, for ComputeStatistics: on a busy machine every other thread only
// adds time. It is the lowest of every figure; the reports of runBenchmarks and
// runGuiBenchmarks turn a rate's best row to the highest.
double best(const std::vector<double>& runs);

// Sets the counters <prefix>median_us and <prefix>p99_us from the values (microseconds; there
// must be at least one).
void countSpread(benchmark::State& state, std::vector<double> micros, const std::string& prefix = {});

// CPU time of another process (a fake peer's) as the system accounts it, in seconds of its
// user and system time; 0 when it cannot be read.
double processCpuSeconds(long long pid);

// Starts the fake peer at that script's path with python3, the arguments after it, and answers
// the port it printed first; 0 when it did not come up within 20 s.
int startFakePeer(QProcess& process, const QString& script, const QStringList& arguments = {});

} // namespace zorv::bench
