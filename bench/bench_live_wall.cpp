// bench-links: engine ui
// bench-needs: display
// Sixteen live cards of 720p30 H.264 through the program's own road into one QML window: each
// card's live picture takes its live's pictures and feeds a stream of the window's scene, and
// the window's video host draws the cards' tiles inside Qt Quick's render pass. Reports the
// program's own CPU (every thread but the software rasteriser's "llvmpipe-N" threads) against
// `ffmpeg -threads 1` decoding the same sixteen streams, the rasteriser's CPU, the frames drawn
// per second, and the time from a picture's arrival to its frame drawn with where it goes (the
// streams' mean wait for a decode thread, decode, upload, decoded to drawn and drawn to shown),
// and of each frame's time the program's own share (arrival to the frame handed to the render
// pass) apart from the rasteriser's (hand-over to shown), median and p99; and the own share
// less the time a decoded picture waited while the render thread still drew the frame before
// (own_share_unblocked_), with that wait (raster_share_before_); the X server's CPU and the
// whole (own, rasteriser and X server: whole_cpu_s, whole_vs_ffmpeg), labelled with how the
// window drew (ZORV_RENDERER=software: Qt Quick's software renderer) and the OpenGL renderer's
// name. ZORV_BENCH_SECONDS sets the run's length (20 by default).
#include "base/clock.h"
#include "core/wall/live.h"
#include "engine/gpu_core.h"
#include "engine/scene.h"
#include "engine/stream.h"
#include "support/clips.h"
#include "support/qt_bench.h"
#include "support/video_wall.h"
#include "../tests/ui/support/no_source.h"
#include "ui/live/live_picture.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"
#include "ui/live/window_drawing.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zorv;

namespace {

// A live whose pictures the benchmark hands it, stamped with their arrival.
class FedLive : public core::Live {
public:
    FedLive() : Live(nullptr) {}
    bool isOpen() const override { return true; }
    QString transport() const override { return QStringLiteral("webrtc"); }
    void give(const test::Unit& unit)
    {
        Picture picture;
        picture.h264 = true;
        picture.keyFrame = unit.key;
        picture.data = unit.bytes;
        picture.arrivedUs = base::microsecondsNow();
        Q_EMIT pictureCame(picture);
    }
};

// The window's scene as the cards see it, keeping the streams they make so that the
// benchmark reads their figures after each frame.
class WatchedScene : public engine::Scene {
public:
    explicit WatchedScene(engine::Scene& scene) : scene(scene) {}
    engine::Stream* makeStream(std::uint32_t number, std::int32_t kind) override
    {
        engine::Stream* stream = scene.makeStream(number, kind);
        QMutexLocker hold(&lock);
        streams.append(stream);
        return stream;
    }
    void dropStream(std::uint32_t number) override { scene.dropStream(number); }
    void setTiles(const engine::TilePlace* tiles, std::size_t count) override { scene.setTiles(tiles, count); }
    bool renderInto(const engine::Target& target) override { return scene.renderInto(target); }
    void render(std::int32_t width, std::int32_t height) override { scene.render(width, height); }
    void setNow(std::int64_t nowUs) override { scene.setNow(nowUs); }
    base::Result<engine::CopiedPicture> screenshot(std::uint32_t number) override { return scene.screenshot(number); }
    engine::PictureRhythm rhythm(std::int64_t nowUs) override { return scene.rhythm(nowUs); }

    QList<engine::Stream*> made()
    {
        QMutexLocker hold(&lock);
        return streams;
    }

private:
    engine::Scene& scene;
    QMutex lock;
    QList<engine::Stream*> streams;
};

const char* const wallQml = R"(
import QtQuick
import Zorv
Item {
    width: 1280; height: 800
    Repeater {
        model: 16
        VideoTile { objectName: "card" + index; x: (index % 4) * 320; y: Math.floor(index / 4) * 200; width: 320; height: 200 }
    }
}
)";

void BM_SixteenLiveCards720p30(benchmark::State& state)
{
    const int seconds = bench::benchSeconds();
    const int pictures = seconds * 30;
    const QList<test::Unit> clip = test::h264Clip(QStringLiteral("testsrc2=size=1280x720:rate=30"), "high", pictures, 60);
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("clip.h264"));
        file.open(QIODevice::WriteOnly);
        for (const auto& unit : clip)
            file.write(unit.bytes);
    }
    ui::registerVideoTile();
    for (auto _ : state) {
        // The yardstick: ffmpeg decoding the sixteen streams on one thread each.
        const double ffmpegCpu = bench::ffmpegYardstick(dir.filePath("clip.h264"), 16);

        auto gpu = std::move(engine::GpuCore::make(ui::paintedGpuOptions())).value();
        QQuickWindow window;
        window.resize(1280, 800);
        window.setColor(Qt::black);
        QQmlEngine qml;
        QQmlComponent component(&qml);
        component.setData(wallQml, QUrl());
        std::unique_ptr<QObject> root(component.create());
        if (!root) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
        auto host = std::make_unique<ui::VideoHost>(*gpu, &window);
        WatchedScene scene(*host->scene());
        std::atomic<int> frames{0};
        QObject::connect(&window, &QQuickWindow::afterFrameEnd, &window, [&] { ++frames; }, Qt::DirectConnection);

        std::uint32_t numbers = 0;
        test::NoSource source; // the machines' place; the opener below stands for its lives
        std::vector<std::unique_ptr<ui::LivePicture>> cards;
        std::vector<FedLive*> lives;
        for (int i = 0; i < 16; ++i) {
            ui::LivePicture::Services services;
            services.scene = [&scene] { return &scene; };
            services.nextStream = [&numbers] { return ++numbers; };
            services.reach = [&source](const QString& machine) { return ui::Reached{&source, machine, "pc"}; };
            services.open = [&lives](const ui::Reached&, core::Live::Need, auto answer) {
                auto* live = new FedLive;
                lives.push_back(live);
                QTimer::singleShot(0, [answer, live] { answer(std::unique_ptr<core::Live>(live)); });
            };
            ui::LivePicture::Paces paces;
            paces.firstAsk = 0;
            auto card = std::make_unique<ui::LivePicture>(std::move(services), paces);
            ui::VideoTile* tile = nullptr;
            for (QQuickItem* item : qobject_cast<QQuickItem*>(root.get())->childItems()) {
                if (item->objectName() == QString("card%1").arg(i))
                    tile = qobject_cast<ui::VideoTile*>(item);
            }
            ui::LivePicture* raw = card.get();
            QObject::connect(raw, &ui::LivePicture::changed, tile, [tile, raw] { tile->setStream(raw->streamToDraw()); });
            card->liveRequested(QString("card%1").arg(i), 320, true);
            cards.push_back(std::move(card));
        }
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            state.SkipWithError("the window was not shown");
        if (!QTest::qWaitFor([&] { return lives.size() == 16; }, 10000))
            state.SkipWithError("the cards did not take their lives");

        bench::ShownTimes times(16);
        std::int64_t lastFrameEndUs = -1;
        QObject::connect(&window, &QQuickWindow::afterFrameEnd, &window, [&] {
            const std::int64_t endUs = base::microsecondsNow();
            const double sinceLastMs = lastFrameEndUs < 0 ? -1 : static_cast<double>(endUs - lastFrameEndUs) / 1000.0;
            lastFrameEndUs = endUs;
            const QList<engine::Stream*> streams = scene.made();
            for (qsizetype i = 0; i < streams.size() && i < 16; ++i) {
                const engine::StreamStats stats = streams[i]->stats();
                times.note(static_cast<std::size_t>(i), stats.shown, stats.arrivedToShownMs, stats.drawnToShownMs,
                           stats.readyToDrawnMs, sinceLastMs);
            }
        }, Qt::DirectConnection);

        const int framesAtStart = frames;
        const bench::Played played = bench::playAt30(static_cast<int>(clip.size()), [&](int next) {
            for (FedLive* live : lives)
                live->give(clip[next]);
        });
        bench::countWallFigures(state, played, ffmpegCpu, frames - framesAtStart);
        state.SetLabel(bench::drawingLabel(gpu->adapterName()));
        std::uint64_t shown = 0, decoded = 0, handed = 0;
        // Where the arrival-to-drawn time goes, the streams' moving averages averaged.
        double waited = 0, decoding = 0, uploading = 0, readyToDrawn = 0, drawnToShown = 0;
        const QList<engine::Stream*> made = scene.made();
        for (engine::Stream* stream : made) {
            const engine::StreamStats stats = stream->stats();
            shown += stats.shown;
            decoded += stats.decoded;
            handed += stats.handed;
            waited += stats.waitedMs / made.size();
            decoding += stats.decodeMs / made.size();
            uploading += stats.uploadMs / made.size();
            readyToDrawn += stats.readyToDrawnMs / made.size();
            drawnToShown += stats.drawnToShownMs / made.size();
        }
        state.counters["waited_ms"] = waited;
        state.counters["decode_ms"] = decoding;
        state.counters["upload_ms"] = uploading;
        state.counters["ready_to_drawn_ms"] = readyToDrawn;
        state.counters["drawn_to_shown_ms"] = drawnToShown;
        // Fewer decoded than handed: the decode threads did not keep up (a busy machine), and
        // the CPU figures are not comparable.
        state.counters["handed"] = static_cast<double>(handed);
        state.counters["decoded"] = static_cast<double>(decoded);
        state.counters["shown"] = static_cast<double>(shown);
        times.count(state, "arrived_to_drawn_");
        // The program's own share of it (arrival to the frame handed to the render pass) apart
        // from the rasteriser's (the upload and drawing in the render pass until shown).
        times.countApart(state, "own_share_", "raster_share_");

        // Nothing changes: the window is not drawn again.
        const int idleFrames = frames;
        QTest::qWait(500);
        state.counters["idle_frames"] = frames - idleFrames;

        cards.clear();
        host.reset();
        window.hide();
    }
}

} // namespace

BENCHMARK(BM_SixteenLiveCards720p30)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
