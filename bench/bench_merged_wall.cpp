// bench-links: ui
// bench-needs: display
// A merged wall of 2000 machines from two sources (1000 each) shown in one window: one
// machine's status changing (the aim is under 1 ms, with no model reset), a full refresh with
// one source's machines in another order, and the memory of each further open window whose
// 16 cards get their pictures (a window with its graphics engine, video host and scene).
#include "support/qt_bench.h"

#include "core/wall/wall_feed.h"
#include "core/wall/wall_source.h"
#include "engine/gpu_core.h"
#include "ui/actions/actions_view.h"
#include "ui/live/video_host.h"
#include "ui/sessions/merged_wall.h"
#include "ui/sessions/source.h"
#include "ui/wall/wall_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

using namespace zorv;

namespace {

constexpr int perSource = 1000;

// A wall source whose asks wait for the benchmark's answer.
class HeldWall : public core::WallSource {
public:
    QList<Answer<core::Wall>> walls;
    QList<Answer<QHash<QString, core::Status>>> statuses;
    QList<std::pair<QString, Answer<core::Snapshot>>> pictures;

    void askWall(Answer<core::Wall> answer) override { walls.append(std::move(answer)); }
    void askStatus(Answer<QHash<QString, core::Status>> answer) override { statuses.append(std::move(answer)); }
    void askSnapshot(const QString& id, int, double, Answer<core::Snapshot> answer) override
    {
        pictures.append({id, std::move(answer)});
    }
    void act(const QString&, const core::Action&, Answer<core::Done>) override {}
    bool saysUnreachable(const QString&, const base::Error&) const override { return false; }
    void askSavedActions(Answer<QList<core::SavedAction>>) override {}
    void askWakeTargets(const QString&, Answer<QList<core::WakeTarget>>) override {}
    void askConsole(const QString&, Answer<QUrl>) override {}
    void arrange(const QList<QString>&, Answer<QList<QString>>) override {}
    void openLive(const QString&, core::Live::Need, Answer<std::unique_ptr<core::Live>>) override {}
    void forgetMark(const QString&) override {}
    void setView(const QString&, const QString&, Answer<QString>) override {}
};

class HeldSource : public ui::Source {
public:
    explicit HeldSource(const QString& key) : ownKey(key), ownFeed(held, 1000) {}
    void enter()
    {
        core::Account account;
        account.id = QStringLiteral("1");
        account.role = QStringLiteral("admin");
        Q_EMIT entered(account);
        ownFeed.start();
    }
    void answer(const core::Wall& wall, const QHash<QString, core::Status>& statuses)
    {
        while (!held.walls.isEmpty())
            held.walls.takeFirst()(wall);
        while (!held.statuses.isEmpty())
            held.statuses.takeFirst()(statuses);
    }
    void answerStatuses(const QHash<QString, core::Status>& statuses)
    {
        ownFeed.askStatusNow();
        while (!held.statuses.isEmpty())
            held.statuses.takeFirst()(statuses);
    }
    QString key() const override { return ownKey; }
    core::WallSource& wall() override { return held; }
    core::ServerClient* server() override { return nullptr; }
    core::MediaPlace* media() override { return nullptr; }
    core::ScreenWatch* screenWatch() override { return nullptr; }
    core::WallFeed& feed() override { return ownFeed; }
    bool hasWall() const override { return true; }
    bool lostContact() const override { return false; }
    bool inContact() const override { return true; }
    bool manages() const override { return true; }
    quint64 generation() const override { return 0; }
    void tick() override {}

    HeldWall held;

private:
    QString ownKey;
    core::WallFeed ownFeed;
};

core::Wall wallOf(const QString& prefix, int count, bool reversed = false)
{
    core::Wall wall;
    wall.live = 2;
    for (int i = 0; i < count; ++i) {
        const int n = reversed ? count - 1 - i : i;
        core::Machine machine;
        machine.id = QStringLiteral("m%1").arg(n);
        machine.name = QStringLiteral("%1 server-%2").arg(prefix).arg(n);
        machine.group = QStringLiteral("rack %1").arg(n % 40);
        machine.kind = QStringLiteral("kvmd");
        wall.machines.append(machine);
    }
    return wall;
}

QHash<QString, core::Status> statusesOf(int count, const QString& state)
{
    QHash<QString, core::Status> all;
    for (int i = 0; i < count; ++i) {
        core::Status status;
        status.state = i % 7 == 0 ? QStringLiteral("offline") : state;
        all.insert(QStringLiteral("m%1").arg(i), status);
    }
    return all;
}

struct TwoSources {
    ui::WallView sessionView{nullptr, 20000};
    ui::MergedWall wall{sessionView};
    HeldSource pc{QStringLiteral("pc")};
    HeldSource server{QStringLiteral("server")};
    ui::WallView view{nullptr, 20000};
    ui::ActionsView actions;

    TwoSources()
    {
        wall.addSource(pc);
        wall.addSource(server);
        wall.add(view, actions);
        pc.enter();
        server.enter();
        pc.answer(wallOf(QStringLiteral("pc"), perSource), statusesOf(perSource, QStringLiteral("online")));
        server.answer(wallOf(QStringLiteral("server"), perSource), statusesOf(perSource, QStringLiteral("online")));
    }
    ~TwoSources() { wall.remove(view); }
};

void oneStatusChanges(benchmark::State& state)
{
    TwoSources two;
    QHash<QString, core::Status> statuses[2] = {statusesOf(perSource, QStringLiteral("online")),
                                                 statusesOf(perSource, QStringLiteral("online"))};
    statuses[1][QStringLiteral("m500")].state = QStringLiteral("no_signal");
    qint64 resets = 0;
    qint64 rows = 0;
    QObject::connect(two.view.machines(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(two.view.machines(), &QAbstractItemModel::dataChanged, [&] { ++rows; });
    int turn = 0;
    for (auto _ : state)
        two.server.answerStatuses(statuses[++turn % 2]);
    state.counters["resets"] = double(resets);
    state.counters["rows_per_change"] = double(rows) / double(state.iterations());
    benchmark::DoNotOptimize(two.wall.machines().size());
}

void fullRefresh(benchmark::State& state)
{
    TwoSources two;
    const core::Wall walls[2] = {wallOf(QStringLiteral("server"), perSource),
                                 wallOf(QStringLiteral("server"), perSource, true)};
    qint64 resets = 0;
    QObject::connect(two.view.machines(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    int turn = 0;
    for (auto _ : state) {
        two.server.feed().askBoth();
        two.server.answer(walls[++turn % 2], statusesOf(perSource, QStringLiteral("online")));
    }
    state.counters["resets_per_refresh"] = double(resets) / double(state.iterations());
}

double rssMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

QByteArray cardPicture(int n)
{
    QImage image(640, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromHsv((n * 37) % 360, 160, 200));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("machine %1").arg(n));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// One open window of the wall: its view, actions, graphics engine, video host and its cards'
// streams in its scene.
struct OpenWindow {
    ui::WallView view{nullptr, 20000};
    ui::ActionsView actions;
    std::unique_ptr<engine::Gpu> gpu;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<ui::VideoHost> host;
    ui::MergedWall* joined = nullptr;

    explicit OpenWindow(ui::MergedWall& wall) : joined(&wall)
    {
        gpu = std::move(engine::GpuCore::make(engine::GpuOptions{})).value();
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 800);
        host = std::make_unique<ui::VideoHost>(*gpu, window.get());
        window->show();
        ui::VideoHost* h = host.get();
        wall.add(view, actions, [h] { return h->scene(); });
        view.setCardPixels(300);
        view.setInSight(0, 15);
    }
    ~OpenWindow()
    {
        joined->remove(view);
        host.reset();
        window.reset();
    }
};

void memoryPerWindow(benchmark::State& state)
{
    for (auto _ : state) {
        ui::WallView sessionView(nullptr, 20000);
        ui::MergedWall wall(sessionView);
        HeldSource pc(QStringLiteral("pc"));
        wall.addSource(pc);
        pc.enter();
        pc.answer(wallOf(QStringLiteral("pc"), 16), statusesOf(16, QStringLiteral("online")));
        std::vector<QByteArray> pictures;
        for (int i = 0; i < 16; ++i)
            pictures.push_back(cardPicture(i));

        auto feedPictures = [&] {
            for (int round = 0; round < 3; ++round) {
                pc.feed().askPicturesAnew();
                QCoreApplication::processEvents();
                while (!pc.held.pictures.isEmpty()) {
                    auto [id, answer] = pc.held.pictures.takeFirst();
                    core::Snapshot snapshot;
                    snapshot.picture = pictures.at(id.mid(1).toInt() % 16);
                    snapshot.signal = true;
                    answer(snapshot);
                }
                for (int i = 0; i < 10; ++i) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                }
            }
        };
        std::vector<std::unique_ptr<OpenWindow>> windows;
        windows.push_back(std::make_unique<OpenWindow>(wall));
        feedPictures();
        const double first = rssMegabytes();
        constexpr int more = 3;
        for (int i = 0; i < more; ++i) {
            windows.push_back(std::make_unique<OpenWindow>(wall));
            feedPictures();
        }
        const double last = rssMegabytes();
        state.counters["rss_first_window_mb"] = first;
        state.counters["rss_per_further_window_mb"] = (last - first) / more;
        windows.clear();
    }
}

} // namespace

BENCHMARK(oneStatusChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(fullRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(memoryPerWindow)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return zorv::bench::runGuiBenchmarks(argc, argv);
}
