// bench-links: ui
// A window's wall of 2000 machines: one machine's status changing (time and signals sent), a
// full refresh with the machines in another order, a sort and a find, each with the filter
// over the model as every window has it. The aim is well under one frame at 60 Hz (16.7 ms).
#include "support/qt_bench.h"

#include "ui/wall/wall_filter.h"
#include "ui/wall/wall_model.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace zorv::ui;

namespace {

constexpr int machines = 2000;

QList<WallModel::Row> wall()
{
    static const QStringList states{"online", "online", "online", "no_signal", "offline", "connecting"};
    QList<WallModel::Row> rows;
    for (int i = 0; i < machines; ++i) {
        WallModel::Row row;
        row.key = QStringLiteral("pc/%1").arg(i);
        row.name = QStringLiteral("server-%1").arg((i * 7919) % machines);
        row.host = QStringLiteral("10.%1.%2.%3:443").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        row.group = QStringLiteral("rack %1").arg(i % 40);
        row.status = states.at(i % states.size());
        row.label = row.status;
        row.meta = QStringLiteral("1920×1080 · Power on · still, 4 s ago");
        row.ports = {QVariantMap{{"label", "1"}, {"hint", "Port 1"}, {"shown", true}, {"empty", false}}};
        row.pictureSize = QSize(1920, 1080);
        row.source = QStringLiteral("pc");
        row.actable = true;
        rows.append(row);
    }
    return rows;
}

struct Window {
    WallModel model;
    WallFilter filter;

    Window()
    {
        filter.setSourceModel(&model);
        QObject::connect(&model, &WallModel::groupsChanged, &filter, &WallFilter::refilter);
        model.setRows(wall());
        looked();
    }
    // What the grid reads after a change: the count and the first card. The filter maps its
    // rows only once somebody reads them.
    void looked() const
    {
        benchmark::DoNotOptimize(filter.count());
        benchmark::DoNotOptimize(filter.index(0, 0).data(WallModel::KeyRole));
    }
};

void statusOfOne(benchmark::State& state)
{
    Window window;
    window.filter.setOrder(QStringLiteral("state"));
    QList<WallModel::Row> rows[2] = {wall(), wall()};
    rows[1][machines / 2].status = QStringLiteral("offline");
    rows[1][machines / 2].text = QStringLiteral("No answer");
    qint64 changed = 0;
    qint64 resets = 0;
    QObject::connect(&window.model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&window.model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    int turn = 0;
    for (auto _ : state) {
        window.model.setRows(rows[++turn % 2]);
        window.looked();
    }
    state.counters["dataChanged_per_update"] = double(changed) / double(state.iterations());
    state.counters["resets"] = double(resets);
}

void fullRefresh(benchmark::State& state)
{
    Window window;
    window.filter.setOrder(QStringLiteral("name"));
    QList<WallModel::Row> rows[2] = {wall(), wall()};
    std::reverse(rows[1].begin(), rows[1].end());
    int turn = 0;
    for (auto _ : state) {
        window.model.setRows(rows[++turn % 2]);
        window.looked();
    }
}

void sort(benchmark::State& state)
{
    Window window;
    const QString orders[2] = {QStringLiteral("name"), QStringLiteral("state")};
    int turn = 0;
    for (auto _ : state) {
        window.filter.setOrder(orders[++turn % 2]);
        window.looked();
    }
}

void find(benchmark::State& state)
{
    Window window;
    const QString needles[2] = {QStringLiteral("server-1"), QStringLiteral("rack 3")};
    int turn = 0;
    for (auto _ : state) {
        window.filter.setFind(needles[++turn % 2]);
        window.looked();
    }
    state.counters["shown"] = window.filter.count();
}

} // namespace

BENCHMARK(statusOfOne)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(sort)->Unit(benchmark::kMillisecond);
BENCHMARK(find)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
