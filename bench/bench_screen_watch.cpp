// bench-links: ui
// What the screen watch costs: the summary of one full-HD JPEG (on a worker of the global
// pool) and the GUI thread's part of a round over 500 watched machines.
#include "core/alerts/screen_watch.h"
#include "support/qt_bench.h"
#include "ui/jpeg_summary.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace {

// A desktop-like 1920 x 1080 picture: soft bands, and lines of small marks like text.
QByteArray fullHdJpeg()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const bool mark = (y / 14) % 2 == 0 && y % 14 > 3 && y % 14 < 11 && x > 100 && x < 1500
                && x % 7 < 5 && random.bounded(3) == 0;
            line[x] = mark ? qRgb(20, 20, 20) : qRgb(230 - x / 20, 235, 240 - y / 10);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

void summaryOfAFullHdJpeg(benchmark::State& state)
{
    const QByteArray picture = fullHdJpeg();
    for (auto _ : state)
        benchmark::DoNotOptimize(zorv::ui::jpegSummary(picture));
}
BENCHMARK(summaryOfAFullHdJpeg)->Unit(benchmark::kMillisecond);

QByteArray headerOfSize(int width, int height, char shade)
{
    QByteArray bytes("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
    bytes.append(char(height >> 8)).append(char(height)).append(char(width >> 8)).append(char(width));
    return bytes + QByteArray(12, '\0') + shade;
}

// The GUI thread's part of a round in which each of 500 machines has a new picture: the
// round itself and the weighing of the summaries once they are back. The summaries
// themselves run on the pool and are not counted.
void roundOverFiveHundredMachines(benchmark::State& state)
{
    qint64 now = 0;
    zorv::core::ScreenWatch::Paces paces;
    paces.roundEvery = 1000000;
    paces.elapsedClock = [&now] { return now; };
    paces.summarize = [](const QByteArray& picture) { return std::optional(QByteArray(2304, picture.back())); };
    zorv::core::ScreenWatch watch(paces);
    QList<zorv::core::ScreenWatch::Watched> listed;
    for (int i = 0; i < 500; ++i)
        listed.append({"m" + QString::number(i), i % 2 ? "online" : "no_signal", 5, 5});
    watch.start([&listed] { return listed; });
    QMetaObject::invokeMethod(&watch, "round", Qt::DirectConnection); // the watched set
    char shade = 0;
    for (auto _ : state) {
        state.PauseTiming();
        now += 60000;
        ++shade;
        for (const auto& machine : std::as_const(listed))
            watch.see(machine.machine, headerOfSize(1920, 1080, shade), true);
        state.ResumeTiming();
        QMetaObject::invokeMethod(&watch, "round", Qt::DirectConnection);
        state.PauseTiming();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(roundOverFiveHundredMachines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
