// bench-links: engine
// bench-needs: display
// Sixteen live cards of 720p30 H.264 through the whole engine into one Qt Quick window: the
// program's own CPU (every thread but the software rasteriser's "llvmpipe-N" threads) against
// `ffmpeg -threads 1` decoding the same sixteen streams, the rasteriser's CPU, the frames
// drawn per second, and the time from handing a packet to its frame drawn. And the memory a
// live 1080p stream adds. ZORV_BENCH_SECONDS sets the run's length (20 by default).
#include "base/clock.h"
#include "engine/gpu_core.h"
#include "engine/scene.h"
#include "engine/stream.h"
#include "support/clips.h"
#include "support/qt_bench.h"
#include "support/video_wall.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zorv::engine;
using zorv::bench::benchSeconds;

namespace {

double rssMegabytes()
{
    QFile file("/proc/self/status");
    file.open(QIODevice::ReadOnly);
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// One window with a scene drawn inside Qt Quick's render pass, as the video host draws it.
struct Wall {
    Wall(int width, int height)
    {
        gpu = std::move(GpuCore::make(GpuOptions{})).value();
        window.resize(width, height);
        SceneHooks hooks;
        hooks.update = [this] { QMetaObject::invokeMethod(&window, &QQuickWindow::update, Qt::QueuedConnection); };
        hooks.updateNow = hooks.update;
        scene = gpu->makeScene(hooks);
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [this] {
            scene->setTiles(tiles.constData(), static_cast<std::size_t>(tiles.size()));
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::beforeRenderPassRecording, &window, [this] {
            window.beginExternalCommands();
            scene->render(window.width(), window.height());
            window.endExternalCommands();
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterFrameEnd, &window, [this] {
            scene->setNow(zorv::base::microsecondsNow());
            ++frames;
        }, Qt::DirectConnection);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the bench window was not shown");
    }
    ~Wall()
    {
        window.hide();
        scene.reset();
        gpu.reset();
    }

    std::unique_ptr<Gpu> gpu;
    QQuickWindow window;
    std::unique_ptr<Scene> scene;
    QList<TilePlace> tiles;
    std::atomic<int> frames{0};
};

void hand(Stream* stream, const zorv::test::Unit& unit)
{
    Packet packet;
    packet.data = reinterpret_cast<const std::uint8_t*>(unit.bytes.constData());
    packet.size = unit.bytes.size();
    packet.arrivedUs = zorv::base::microsecondsNow();
    packet.keyFrame = unit.key;
    stream->hand(packet);
}

void BM_SixteenCards720p30(benchmark::State& state)
{
    const int seconds = benchSeconds();
    const int pictures = seconds * 30;
    const QString source = QStringLiteral("testsrc2=size=1280x720:rate=30");
    const QList<zorv::test::Unit> clip = zorv::test::h264Clip(source, "high", pictures, 60);
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("clip.h264"));
        file.open(QIODevice::WriteOnly);
        for (const auto& unit : clip)
            file.write(unit.bytes);
    }
    for (auto _ : state) {
        // The yardstick: ffmpeg decoding the sixteen streams on one thread each.
        const double ffmpegCpu = zorv::bench::ffmpegYardstick(dir.filePath("clip.h264"), 16);

        Wall wall(1280, 800);
        std::vector<Stream*> streams;
        for (int i = 0; i < 16; ++i) {
            Stream* stream = wall.scene->makeStream(static_cast<std::uint32_t>(i + 1), 0);
            stream->setPriority({}, 1);
            streams.push_back(stream);
            wall.tiles.append({i + 1, (i % 4) * 320, (i / 4) * 200, 320, 200});
        }
        wall.window.update();
        zorv::bench::ShownTimes times(16);
        QObject::connect(&wall.window, &QQuickWindow::afterFrameEnd, &wall.window, [&] {
            for (std::size_t i = 0; i < 16; ++i) {
                const StreamStats stats = streams[i]->stats();
                times.note(i, stats.shown, stats.arrivedToShownMs);
            }
        }, Qt::DirectConnection);

        const int framesAtStart = wall.frames;
        const zorv::bench::Played played = zorv::bench::playAt30(static_cast<int>(clip.size()), [&](int next) {
            for (Stream* stream : streams)
                hand(stream, clip[next]);
        });
        zorv::bench::countWallFigures(state, played, ffmpegCpu, wall.frames - framesAtStart);
        std::uint64_t shown = 0, decoded = 0;
        for (Stream* stream : streams) {
            shown += stream->stats().shown;
            decoded += stream->stats().decoded;
        }
        state.counters["decoded"] = static_cast<double>(decoded);
        state.counters["shown"] = static_cast<double>(shown);
        times.count(state, "hand_to_drawn_");

        // Nothing changes: the window is not drawn again.
        const int idleFrames = wall.frames;
        QTest::qWait(500);
        state.counters["idle_frames"] = wall.frames - idleFrames;
    }
}

// The memory each live 1080p stream adds, drawn in a window.
void BM_MemoryPer1080pStream(benchmark::State& state)
{
    const QList<zorv::test::Unit> clip = zorv::test::h264Clip("testsrc2=size=1920x1080:rate=30", "high", 30, 30);
    for (auto _ : state) {
        Wall wall(1280, 800);
        std::vector<double> rss;
        for (int i = 0; i < 8; ++i) {
            Stream* stream = wall.scene->makeStream(static_cast<std::uint32_t>(i + 1), 0);
            wall.tiles.append({i + 1, (i % 4) * 320, (i / 4) * 200, 320, 200});
            for (const auto& unit : clip) {
                hand(stream, unit);
                QTest::qWait(5);
            }
            if (!QTest::qWaitFor([&] { return stream->stats().shown >= 1; }, 20000))
                state.SkipWithError("a stream was not shown");
            QTest::qWait(100);
            rss.push_back(rssMegabytes());
        }
        state.counters["rss_first_mb"] = rss.front();
        state.counters["mb_per_stream"] = (rss.back() - rss.front()) / 7.0;
    }
}

} // namespace

BENCHMARK(BM_SixteenCards720p30)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_MemoryPer1080pStream)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
