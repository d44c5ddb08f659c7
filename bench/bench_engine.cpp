// bench-links: engine
// bench-needs: display
// The engine's cost per picture: software decoding of H.264 and JPEG, and uploading a
// decoded picture's planes to the device.
#include "engine/decoder.h"
#include "engine/gl/plane_textures.h"
#include "engine/gpu_core.h"
#include "support/clips.h"
#include "support/qt_bench.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <benchmark/benchmark.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

using namespace zorv::engine;

namespace {

struct Held {
    std::vector<std::uint8_t> bytes;
    std::int64_t size;
};

std::vector<Held> held(const QList<zorv::test::Unit>& units)
{
    std::vector<Held> out;
    for (const auto& unit : units) {
        Held h{std::vector<std::uint8_t>(unit.bytes.begin(), unit.bytes.end()), unit.bytes.size()};
        h.bytes.resize(h.bytes.size() + packetRoom);
        out.push_back(std::move(h));
    }
    return out;
}

void decodeClip(benchmark::State& state, const QString& size)
{
    const auto units = held(zorv::test::h264Clip("testsrc2=size=" + size + ":rate=30", "high", 60, 60));
    auto decoder = makeDecoder(0);
    std::size_t next = 0;
    for (auto _ : state) {
        const Held& unit = units[next];
        auto answer = decoder.value()->decode(unit.bytes.data(), static_cast<std::int64_t>(unit.bytes.size()), unit.size, 0);
        benchmark::DoNotOptimize(answer);
        next = (next + 1) % units.size();
        if (next == 0)
            decoder = makeDecoder(0);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeH264_720p(benchmark::State& state)
{
    decodeClip(state, "1280x720");
}

void BM_DecodeH264_1080p(benchmark::State& state)
{
    decodeClip(state, "1920x1080");
}

void BM_DecodeJpeg_720p(benchmark::State& state)
{
    const QByteArray jpeg = zorv::test::stillPicture("testsrc2=size=1280x720", "mjpeg", "yuvj420p");
    std::vector<std::uint8_t> bytes(jpeg.begin(), jpeg.end());
    bytes.resize(bytes.size() + packetRoom);
    auto decoder = makeDecoder(1);
    for (auto _ : state) {
        auto answer = decoder.value()->decode(bytes.data(), static_cast<std::int64_t>(bytes.size()), jpeg.size(), 0);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}

// Uploading the three planes of a decoded picture, finished on the device.
void uploadPicture(benchmark::State& state, const QString& size)
{
    auto gpu = GpuCore::make(GpuOptions{});
    auto& core = static_cast<GpuCore&>(*gpu.value());
    const auto units = held(zorv::test::h264Clip("testsrc2=size=" + size + ":rate=30", "high", 1));
    auto decoder = makeDecoder(0);
    auto picture = decoder.value()->decode(units[0].bytes.data(), static_cast<std::int64_t>(units[0].bytes.size()),
                                           units[0].size, 0);
    std::lock_guard guard(core.deviceLock());
    core.bindDevice();
    gl::PlaneTextures planes(core);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto view = planes.upload(*picture->frame, bytes);
        QOpenGLContext::currentContext()->functions()->glFinish();
        benchmark::DoNotOptimize(view);
    }
    planes.release();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_UploadPlanes_720p(benchmark::State& state)
{
    uploadPicture(state, "1280x720");
}

void BM_UploadPlanes_1080p(benchmark::State& state)
{
    uploadPicture(state, "1920x1080");
}

} // namespace

BENCHMARK(BM_DecodeH264_720p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeH264_1080p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeJpeg_720p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadPlanes_720p)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadPlanes_1080p)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
