#include "qt_bench.h"

#include "best_rates.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace zorv::bench {

int runBenchmarks(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::unique_ptr<benchmark::BenchmarkReporter> file = fileReporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    BestRatesReporter<benchmark::ConsoleReporter> reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, file.get());
    benchmark::Shutdown();
    return 0;
}

int runGuiBenchmarks(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The windows draw with OpenGL, or in software where ZORV_RENDERER=software asks it: the
    // two roads are measured side by side.
    QQuickWindow::setGraphicsApi(qgetenv("ZORV_RENDERER") == "software" ? QSGRendererInterface::Software
                                                                       : QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    std::unique_ptr<benchmark::BenchmarkReporter> file = fileReporter(argc, argv);
    benchmark::Initialize(&argc, argv);
    BestRatesReporter<benchmark::ConsoleReporter> reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, file.get());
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

void waitFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace zorv::bench
