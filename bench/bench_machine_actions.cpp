// bench-links: ui
// Machine actions at scale: the menu of 2000 picked machines built as the window shows it, and
// one action run over 200 machines a few at a time, each machine answering after 20 ms as a
// device on the LAN does (wall time, and the program's CPU time, which should stay a small
// part of it: the run waits for the machines, it does not work for them).
#include "support/qt_bench.h"

#include "core/actions/action.h"
#include "core/wall/wall_source.h"
#include "ui/actions/actions_view.h"
#include "ui/actions/machine_actions.h"
#include "ui/actions/machine_menu.h"
#include "ui/wall/wall_machines.h"
#include "ui/wall/wall_model.h"
#include "ui/wall/wall_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace zorv;

namespace {

QList<core::Machine> machinesOf(int count)
{
    QList<core::Machine> all;
    for (int i = 0; i < count; ++i) {
        core::Machine machine;
        machine.id = QStringLiteral("pc/%1").arg(i);
        machine.name = QStringLiteral("server-%1").arg(i);
        machine.host = QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256);
        machine.kind = QStringLiteral("kvmd");
        machine.picture = i % 5 != 0;
        machine.in_the_clear = false;
        all.append(machine);
    }
    return all;
}

core::Status statusOf(int i)
{
    core::Status status;
    status.state = QStringLiteral("online");
    status.atx.enabled = i % 3 == 0;
    if (i % 7 == 0)
        status.fingerbot = core::FingerbotFacts{};
    return status;
}

void menuOf2000(benchmark::State& state)
{
    const QList<core::Machine> machines = machinesOf(2000);
    QList<ui::MenuTarget> targets;
    for (int i = 0; i < machines.size(); ++i) {
        ui::MenuTarget target;
        target.machine = machines.at(i);
        target.status = statusOf(i);
        targets.append(target);
    }
    for (auto _ : state) {
        const ui::ActionMenu menu = ui::menuForMachines(targets);
        benchmark::DoNotOptimize(ui::menuMap(menu));
    }
}

// A source whose every machine answers an action after `latency` milliseconds.
class SlowSource : public core::WallSource {
public:
    int latency = 20;
    void askWall(Answer<core::Wall>) override {}
    void askStatus(Answer<QHash<QString, core::Status>>) override {}
    void askSnapshot(const QString&, int, double, Answer<core::Snapshot>) override {}
    void act(const QString&, const core::Action&, Answer<core::Done> answer) override
    {
        QTimer::singleShot(latency, Qt::PreciseTimer, [answer = std::move(answer)] { answer(core::Done{}); });
    }
    bool saysUnreachable(const QString&, const base::Error&) const override { return false; }
    void askSavedActions(Answer<QList<core::SavedAction>>) override {}
    void askWakeTargets(const QString&, Answer<QList<core::WakeTarget>>) override {}
    void askConsole(const QString&, Answer<QUrl>) override {}
    void arrange(const QList<QString>&, Answer<QList<QString>>) override {}
    void openLive(const QString&, core::Live::Need, Answer<std::unique_ptr<core::Live>>) override {}
    void forgetMark(const QString&) override {}
    void setView(const QString&, const QString&, Answer<QString>) override {}
};

class BenchWall : public ui::WallMachines {
public:
    QList<core::Machine> list;
    QHash<QString, core::Status> states;
    core::WallSource* source = nullptr;

    const QList<core::Machine>& machines() const override { return list; }
    const QHash<QString, core::Status>& statuses() const override { return states; }
    ui::Reached reached(const QString& key) const override { return {source, key.mid(3), QStringLiteral("pc")}; }
    QString nameFor(const QString& key) const override { return key; }
    void askSoon(const QString&) override {}
};

// The same, as a window builds it: the 2000 machines picked on the wall, their records and
// statuses gathered and the menu handed to the screen as its map.
void pickedMenuOf2000(benchmark::State& state)
{
    BenchWall wall;
    wall.list = machinesOf(2000);
    QList<ui::WallModel::Row> rows;
    for (int i = 0; i < wall.list.size(); ++i) {
        wall.states.insert(wall.list.at(i).id, statusOf(i));
        ui::WallModel::Row row;
        row.key = wall.list.at(i).id;
        row.actable = true;
        rows.append(row);
    }
    ui::UnderWayTable underWay;
    ui::WallView view(nullptr, 20000);
    view.machines()->setRows(rows);
    for (const core::Machine& machine : std::as_const(wall.list))
        view.machines()->setPicked(machine.id, true);
    ui::ActionsView actions;
    ui::MachineActions machineActions(actions, view, wall, underWay);
    machineActions.setSourceAllows(QStringLiteral("pc"), true);
    for (auto _ : state) {
        machineActions.showPicked();
        if (actions.menu().isEmpty())
            state.SkipWithError("no menu");
        machineActions.closeMenu();
    }
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void runOver200(benchmark::State& state)
{
    SlowSource source;
    BenchWall wall;
    wall.source = &source;
    wall.list = machinesOf(200);
    for (int i = 0; i < 200; ++i)
        wall.states.insert(wall.list.at(i).id, statusOf(i));
    ui::UnderWayTable underWay;
    ui::WallView view(nullptr, 20000);
    ui::ActionsView actions;
    ui::MachineActions machineActions(actions, view, wall, underWay);
    machineActions.setSourceAllows(QStringLiteral("pc"), true);
    ui::Ask ask = ui::makeAsk(QStringLiteral("Allow sleep"), core::Action(QStringLiteral("jiggler_off")),
                              QStringLiteral("mouse jiggler off"), QStringLiteral("200 KVMs"));
    double cpu = 0;
    double wallTime = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        QElapsedTimer timer;
        timer.start();
        machineActions.askRun(wall.list, ask, std::nullopt);
        actions.answerWith(true, -1, false);
        while (machineActions.run().running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wallTime += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        cpu += cpuSeconds() - cpuBefore;
        if (!machineActions.run().allSucceeded())
            state.SkipWithError("the run did not succeed everywhere");
        actions.closeRun();
    }
    state.counters["wall_s"] = benchmark::Counter(wallTime, benchmark::Counter::kAvgIterations);
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(menuOf2000)->Unit(benchmark::kMillisecond);
BENCHMARK(pickedMenuOf2000)->Unit(benchmark::kMillisecond);
BENCHMARK(runOver200)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }
