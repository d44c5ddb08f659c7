// bench-links: ui engine
// bench-needs: display
// Sixteen live cards in sight on the program's own wall: the Wall of a real wall view in a
// 1920x1080 QML window, six cards a row, each card's screen drawing a stream of the window's
// scene that is handed 720p30 H.264 pictures as the merged wall hands a card its pictures.
// Reports the program's own CPU (every thread but the software rasteriser's "llvmpipe-N",
// told apart by the threads' names) against `ffmpeg -threads 1` decoding the same sixteen
// streams (and against sixteen at once, each reading its stream at 30 pictures a second as a
// live stream comes: "_paced"), the frames drawn per second (never more than the pictures' 30), the cards the wall
// drew, and the frames a still wall draws once the pictures stop; beside it the X server's CPU
// and the whole (own, rasteriser and X server: whole_cpu_s, whole_vs_ffmpeg), labelled with how
// the window drew (ZORV_RENDERER=software: Qt Quick's software renderer) and the OpenGL
// renderer's name. Then the same wall without pictures, still and with one card's ring turning,
// and what the ring adds counted whole (ring_adds_cores). ZORV_BENCH_SECONDS sets the run's
// length (20 by default).
#include "base/clock.h"
#include "engine/gpu_core.h"
#include "engine/scene.h"
#include "engine/stream.h"
#include "support/clips.h"
#include "support/qt_bench.h"
#include "support/video_wall.h"
#include "ui/actions/actions_view.h"
#include "ui/live/video_host.h"
#include "ui/live/video_tile.h"
#include "ui/live/window_drawing.h"
#include "ui/wall/wall_view.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>

void qml_register_types_Zorv();

using namespace zorv;

namespace {

constexpr int cards = 16;

const char* const windowQml = R"(
    import QtQuick
    import Zorv
    Window {
        id: window
        required property WallView wallView
        required property ActionsView actionsView
        width: 1920
        height: 1080
        color: "black"
        Wall {
            anchors.fill: parent
            view: window.wallView
            actions: window.actionsView
        }
    })";

QList<ui::WallModel::Row> liveWall()
{
    QList<ui::WallModel::Row> rows;
    for (int i = 0; i < cards; ++i) {
        ui::WallModel::Row row;
        row.key = QStringLiteral("pc/%1").arg(i);
        row.name = QStringLiteral("server-%1").arg(i);
        row.host = QStringLiteral("10.0.0.%1:443").arg(i + 1);
        row.status = QStringLiteral("online");
        row.meta = QStringLiteral("1280×720 · Power on");
        row.stream = static_cast<std::uint32_t>(i + 1);
        row.source = QStringLiteral("pc");
        row.actable = true;
        rows.append(row);
    }
    return rows;
}

// The bench's wall window over this view, named for the run; null when QML refused it.
QQuickWindow* wallWindow(QQmlEngine& qml, const QString& name, ui::WallView& view, ui::ActionsView& actions,
                         std::unique_ptr<QObject>& made)
{
    qml.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&qml);
    component.setData(windowQml, QUrl(QStringLiteral("qrc:/bench/") + name + QStringLiteral(".qml")));
    made.reset(component.createWithInitialProperties(
        {{"wallView", QVariant::fromValue(&view)}, {"actionsView", QVariant::fromValue(&actions)}}));
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    if (!window)
        qWarning("%s", qPrintable(component.errorString()));
    return window;
}

void BM_SixteenLiveCardsOnTheWall(benchmark::State& state)
{
    const int pictures = bench::benchSeconds() * 30;
    const QList<test::Unit> clip = test::h264Clip(QStringLiteral("testsrc2=size=1280x720:rate=30"), "high", pictures, 60);
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("clip.h264"));
        if (clip.isEmpty() || !file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no clip");
            return;
        }
        for (const auto& unit : clip)
            file.write(unit.bytes);
    }
    qml_register_types_Zorv();
    ui::registerVideoTile();
    for (auto _ : state) {
        const double ffmpegCpu = bench::ffmpegYardstick(dir.filePath("clip.h264"), cards);
        const double pacedCpu = bench::ffmpegPacedYardstick(dir.filePath("clip.h264"), cards, 30);

        auto gpu = std::move(engine::GpuCore::make(ui::paintedGpuOptions())).value();
        ui::WallView view(nullptr, 20000);
        ui::ActionsView actions;
        view.setColumns(6);
        view.machines()->setRows(liveWall());
        QQmlEngine qml;
        std::unique_ptr<QObject> made;
        QQuickWindow* window = wallWindow(qml, QStringLiteral("LiveCards"), view, actions, made);
        if (!window) {
            state.SkipWithError("the wall's window could not be made");
            return;
        }
        auto host = std::make_unique<ui::VideoHost>(*gpu, window);
        std::vector<engine::Stream*> streams;
        for (int i = 0; i < cards; ++i)
            streams.push_back(host->scene()->makeStream(static_cast<std::uint32_t>(i + 1), 0));
        std::atomic<int> frames{0};
        QObject::connect(window, &QQuickWindow::afterFrameEnd, window, [&] { ++frames; }, Qt::DirectConnection);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            state.SkipWithError("the window was not shown");
            return;
        }
        QTest::qWait(300);
        // The cards whose pictures lie wholly in the window.
        int drawn = 0;
        std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
            const auto* tile = qobject_cast<ui::VideoTile*>(item);
            if (tile && tile->stream() != 0 && tile->isVisible() &&
                tile->mapToScene({0, tile->height()}).y() <= window->height())
                ++drawn;
            for (QQuickItem* child : item->childItems())
                count(child);
        };
        count(window->contentItem());

        const int framesAtStart = frames;
        const bench::Played played = bench::playAt30(static_cast<int>(clip.size()), [&](int next) {
            const test::Unit& unit = clip[next];
            const std::int64_t arrived = base::microsecondsNow();
            for (engine::Stream* stream : streams)
                stream->hand(engine::Packet{reinterpret_cast<const std::uint8_t*>(unit.bytes.constData()),
                                            unit.bytes.size(), arrived, unit.key});
        });
        bench::countWallFigures(state, played, ffmpegCpu, frames - framesAtStart);
        state.SetLabel(bench::drawingLabel(gpu->adapterName()));
        state.counters["ffmpeg_paced_cpu_s"] = pacedCpu;
        state.counters["own_vs_ffmpeg_paced"] = pacedCpu > 0 ? played.cpu.own / pacedCpu : 0;
        state.counters["decode_vs_ffmpeg_paced"] = pacedCpu > 0 ? played.cpu.decode / pacedCpu : 0;
        std::uint64_t shown = 0, decoded = 0, handed = 0;
        for (engine::Stream* stream : streams) {
            shown += stream->stats().shown;
            decoded += stream->stats().decoded;
            handed += stream->stats().handed;
        }
        // Fewer decoded than handed: the decode threads did not keep up (a busy machine), and
        // the CPU figures are not comparable.
        state.counters["cards_drawn"] = drawn;
        state.counters["handed"] = static_cast<double>(handed);
        state.counters["decoded"] = static_cast<double>(decoded);
        state.counters["shown"] = static_cast<double>(shown);

        const int idleFrames = frames;
        QTest::qWait(1000);
        state.counters["idle_frames"] = frames - idleFrames;

        window->hide();
        for (int i = 0; i < cards; ++i)
            host->scene()->dropStream(static_cast<std::uint32_t>(i + 1));
        host.reset();
        made.reset();
    }
}

// The same wall of sixteen cards without pictures, first still, then with one card connecting,
// its ring turning: what the window costs counted whole (own threads, rasteriser, X server) a
// second in each half, and what the ring adds, in cores.
void BM_TurningRingOnTheWall(benchmark::State& state)
{
    qml_register_types_Zorv();
    ui::registerVideoTile();
    for (auto _ : state) {
        auto gpu = std::move(engine::GpuCore::make(ui::paintedGpuOptions())).value();
        ui::WallView view(nullptr, 20000);
        ui::ActionsView actions;
        view.setColumns(6);
        QList<ui::WallModel::Row> rows = liveWall();
        for (ui::WallModel::Row& row : rows)
            row.stream = 0;
        view.machines()->setRows(rows);
        QQmlEngine qml;
        std::unique_ptr<QObject> made;
        QQuickWindow* window = wallWindow(qml, QStringLiteral("RingCards"), view, actions, made);
        if (!window) {
            state.SkipWithError("the wall's window could not be made");
            return;
        }
        auto host = std::make_unique<ui::VideoHost>(*gpu, window);
        std::atomic<int> frames{0};
        QObject::connect(window, &QQuickWindow::afterFrameEnd, window, [&] { ++frames; }, Qt::DirectConnection);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            state.SkipWithError("the window was not shown");
            return;
        }
        QTest::qWait(500);
        const double half = std::max(2, bench::benchSeconds() / 2);
        // A plain event loop, as the program's own, for a while; what it cost a second.
        const auto measure = [&](double& framesPerSecond) {
            const bench::ThreadCpu before = bench::threadCpu();
            const int framesBefore = frames;
            QEventLoop waiting;
            QTimer::singleShot(static_cast<int>(half * 1000), &waiting, &QEventLoop::quit);
            waiting.exec();
            framesPerSecond = (frames - framesBefore) / half;
            return bench::threadCpu().since(before);
        };
        double stillFrames = 0, turningFrames = 0;
        const bench::ThreadCpu still = measure(stillFrames);
        rows[0].status = QStringLiteral("connecting");
        rows[0].title = rows[0].label = QStringLiteral("Connecting\u2026");
        view.machines()->setRows(rows);
        QTest::qWait(300);
        const bench::ThreadCpu turning = measure(turningFrames);
        state.SetLabel(bench::drawingLabel(gpu->adapterName()));
        state.counters["still_whole_ms_per_s"] = still.whole() * 1000 / half;
        state.counters["turning_whole_ms_per_s"] = turning.whole() * 1000 / half;
        state.counters["turning_own_ms_per_s"] = turning.own * 1000 / half;
        state.counters["turning_raster_ms_per_s"] = turning.rasteriser * 1000 / half;
        state.counters["turning_x_server_ms_per_s"] = turning.xServer * 1000 / half;
        state.counters["ring_adds_cores"] = (turning.whole() - still.whole()) / half;
        state.counters["still_frames_per_s"] = stillFrames;
        state.counters["turning_frames_per_s"] = turningFrames;
        window->hide();
        host.reset();
        made.reset();
    }
}

} // namespace

BENCHMARK(BM_SixteenLiveCardsOnTheWall)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TurningRingOnTheWall)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
