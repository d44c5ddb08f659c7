// The decode thread's scaling of a screen picture for a window that paints it itself: a 1080p
// screen fitted into an enlarged console, whole and where one busy 1280 x 720 change reaches.
#include "engine/painted_picture.h"
#include "support/qt_bench.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using namespace zorv::engine;

const QSize screen(1920, 1080);
const QSize fitted(1786, 1005);

QImage noise(QSize size)
{
    QImage image = alignedImage(size.width(), size.height());
    std::uint32_t state = 1;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = 0xff000000u | state >> 8;
        }
    }
    return image;
}

void scale(benchmark::State& state, QRect change)
{
    const QImage in = noise(screen);
    QImage out = alignedImage(fitted.width(), fitted.height());
    const QRect area = scaledReach(change, screen, fitted);
    for (auto _ : state) {
        scaleArea(in, out, area);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(area.width()) * area.height());
}

void BM_ScaleScreenToFit(benchmark::State& state)
{
    scale(state, QRect(QPoint(0, 0), screen));
}

void BM_ScaleChangeToFit(benchmark::State& state)
{
    scale(state, QRect(320, 180, 1280, 720));
}

} // namespace

BENCHMARK(BM_ScaleScreenToFit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleChangeToFit)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return zorv::bench::runBenchmarks(argc, argv);
}
