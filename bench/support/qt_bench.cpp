#include "qt_bench.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>

#include <algorithm>
#include <map>
#include <string>

namespace zorv::bench {

namespace {

// The console's report, where the "best" row of a throughput (a rate counter: items or bytes
// per second) is its highest value among the runs. The statistic itself is told only the
// values, so it takes the lowest of every figure, which is a time's best but a rate's worst.
class BestRatesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        std::vector<Run> shown = reports;
        for (Run& run : shown) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration) {
                runs[name].push_back(run);
                continue;
            }
            if (run.aggregate_name != "best")
                continue;
            for (auto& [counter, value] : run.counters) {
                if (!(value.flags & benchmark::Counter::kIsRate) || (value.flags & benchmark::Counter::kInvert))
                    continue;
                for (const Run& one : runs[name]) {
                    const auto it = one.counters.find(counter);
                    if (it != one.counters.end())
                        value.value = std::max(value.value, it->second.value);
                }
            }
        }
        ConsoleReporter::ReportRuns(shown);
    }

private:
    std::map<std::string, std::vector<Run>> runs;
};

} // namespace

int runBenchmarks(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    BestRatesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

int runGuiBenchmarks(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

double best(const std::vector<double>& runs)
{
    return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
}

void countSpread(benchmark::State& state, std::vector<double> micros, const std::string& prefix)
{
    std::sort(micros.begin(), micros.end());
    state.counters[prefix + "median_us"] = micros[micros.size() / 2];
    state.counters[prefix + "p99_us"] = micros[micros.size() * 99 / 100];
}

int startFakePeer(QProcess& process, const QString& script)
{
    process.setProgram(QStringLiteral("/usr/bin/python3"));
    process.setArguments({script});
    process.start();
    QDeadlineTimer started(20000);
    while (!process.canReadLine() && process.waitForReadyRead(int(started.remainingTime()))) {
    }
    return process.readLine().trimmed().toInt();
}

} // namespace zorv::bench
