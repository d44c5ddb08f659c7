// bench-links: ui
// bench-needs: display
// A wall of 2000 machines in a 1920x1080 QML window, the program's own Wall over a real wall
// view: the time from making the window to its first drawn wall, a scroll from top to bottom
// in steps of 120 pixels (a wheel's notch), each step drawn before the next (the frames drawn,
// the longest GUI-thread step: the scroll, its cards made and dropped, and the polish), the
// memory the process holds after the wall is shown and after the scroll, and the frames a
// still wall draws in one second (none is the aim). The longest step is given twice: the scroll
// itself with its cards made and dropped, and the whole step until the frame is drawn.
#include "support/qt_bench.h"

#include "ui/actions/actions_view.h"
#include "ui/live/video_tile.h"
#include "ui/wall/wall_view.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

void qml_register_types_Zorv();

using namespace zorv;

namespace {

constexpr int machines = 2000;

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

QList<ui::WallModel::Row> wall()
{
    // No machine is connecting: its spinner turns, and a still wall is to draw nothing.
    static const QStringList states{"online", "online", "online", "no_signal", "offline", "online"};
    QList<ui::WallModel::Row> rows;
    for (int i = 0; i < machines; ++i) {
        ui::WallModel::Row row;
        row.key = QStringLiteral("pc/%1").arg(i);
        row.name = QStringLiteral("server-%1").arg(i);
        row.host = QStringLiteral("10.%1.%2.%3:443").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        row.status = states.at(i % states.size());
        row.title = row.status == u"online" ? QString() : QStringLiteral("Offline");
        row.text = row.title.isEmpty() ? QString() : QStringLiteral("The KVM does not answer.");
        row.meta = QStringLiteral("1920×1080 · Power on");
        row.ports = {QVariantMap{{"label", "1"}, {"hint", "Port 1"}, {"shown", true}, {"empty", false}},
                     QVariantMap{{"label", "2"}, {"hint", "Port 2"}, {"shown", false}, {"empty", false}}};
        row.source = QStringLiteral("pc");
        row.actable = true;
        rows.append(row);
    }
    return rows;
}

void BM_WallOf2000(benchmark::State& state)
{
    qml_register_types_Zorv();
    ui::registerVideoTile();
    for (auto _ : state) {
        ui::WallView view(nullptr, 20000);
        ui::ActionsView actions;
        view.machines()->setRows(wall());
        const double before = residentMiB();

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Zorv
            Window {
                id: window
                required property WallView wallView
                required property ActionsView actionsView
                width: 1920
                height: 1080
                visible: true
                color: "#080b11"
                Wall {
                    objectName: "wall"
                    anchors.fill: parent
                    view: window.wallView
                    actions: window.actionsView
                }
            })",
                          QUrl(QStringLiteral("qrc:/bench/WallWindow.qml")));
        if (!component.isReady()) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        QElapsedTimer sinceStart;
        sinceStart.start();
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{"wallView", QVariant::fromValue(&view)}, {"actionsView", QVariant::fromValue(&actions)}}));
        auto* window = qobject_cast<QQuickWindow*>(made.get());
        if (!window) {
            state.SkipWithError(qPrintable(component.errorString()));
            return;
        }
        int frames = 0;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
        if (!QTest::qWaitFor([&] { return frames > 0; }, 20000)) {
            state.SkipWithError("the wall was never drawn");
            return;
        }
        const double firstDrawn = double(sinceStart.nsecsElapsed()) / 1e6;
        const double shown = residentMiB();

        auto* flick = window->findChild<QQuickItem*>(QStringLiteral("wall"));
        const double end = flick->property("contentHeight").toDouble() - flick->height();
        double longest = 0;
        double longestScroll = 0;
        int steps = 0;
        const int framesBefore = frames;
        QElapsedTimer scrolling;
        scrolling.start();
        for (double y = 0; y < end;) {
            y = std::min(end, y + 120);
            const int drawn = frames;
            QElapsedTimer step;
            step.start();
            flick->setProperty("contentY", y);
            QCoreApplication::sendPostedEvents();
            longestScroll = std::max(longestScroll, double(step.nsecsElapsed()) / 1e6);
            // The GUI thread's part of the step: the scroll with its cards, then the polish
            // and the hand-over to the renderer, which the frame's swap follows.
            QTest::qWaitFor([&] { return frames > drawn; }, 5000);
            longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
            ++steps;
        }
        const double scrollSeconds = double(scrolling.nsecsElapsed()) / 1e9;
        const int scrollFrames = frames - framesBefore;
        const double afterScroll = residentMiB();

        const int stillFrom = frames;
        QTest::qWait(1000);

        state.counters["first_drawn_ms"] = firstDrawn;
        state.counters["scroll_steps"] = steps;
        state.counters["scroll_frames"] = scrollFrames;
        state.counters["scroll_fps"] = scrollFrames / scrollSeconds;
        state.counters["longest_step_ms"] = longest;
        state.counters["longest_scroll_ms"] = longestScroll;
        state.counters["rss_rows_mib"] = before;
        state.counters["rss_shown_mib"] = shown;
        state.counters["rss_scrolled_mib"] = afterScroll;
        state.counters["still_frames_1s"] = frames - stillFrom;
        int cards = 0;
        const std::function<void(const QQuickItem*)> count = [&](const QQuickItem* item) {
            cards += item->metaObject()->indexOfProperty("beingDragged") >= 0 ? 1 : 0;
            for (const QQuickItem* child : item->childItems())
                count(child);
        };
        count(flick);
        state.counters["cards_at_end"] = cards;
    }
}

} // namespace

BENCHMARK(BM_WallOf2000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bench::runGuiBenchmarks(argc, argv);
}
