#include "qt_bench.h"

#include "best_rates.h"

#include "engine/gl/gl_device.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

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

namespace {

// Whether the program's windows would draw in software here: as ZORV_RENDERER says, else where
// the OpenGL renderer is a software rasteriser.
bool drawsInSoftware()
{
    const QByteArray asked = qgetenv("ZORV_RENDERER").trimmed().toLower();
    if (asked == "software" || asked == "opengl")
        return asked == "software";
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface))
        return false;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const bool software = zorv::engine::gl::isSoftwareRasteriser(name != nullptr ? name : "");
    context.doneCurrent();
    return software;
}

} // namespace

int runGuiBenchmarks(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    // The windows draw as the program's would: in software where OpenGL is a software rasteriser,
    // else with OpenGL; ZORV_RENDERER=opengl or software holds one, so that the two roads can be
    // measured side by side.
    QQuickWindow::setGraphicsApi(drawsInSoftware() ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL);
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

double processCpuSeconds(long long pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // After the name: state is the first field, user and system time the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

int startFakePeer(QProcess& process, const QString& script, const QStringList& arguments)
{
    process.setProgram(QStringLiteral("/usr/bin/python3"));
    process.setArguments(QStringList{script} + arguments);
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
