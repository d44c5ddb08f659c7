// bench-links: ui
// What the notification-area icon's side costs while a wall of 500 machines changes state at
// every poll: the alerts view taking the poll's statuses (the incident history deciding what
// to tell), quick access and the tray menu keeper following, the keeper's menu and tooltip, and
// the window's model counting states. CPU time per poll, which at one poll a second is also
// the share of one core.
#include "support/qt_bench.h"

#include "core/alerts/incidents.h"
#include "core/secrets/lock_record.h"
#include "core/secrets/secret_store.h"
#include "core/store/settings.h"
#include "ui/alerts/alerts_view.h"
#include "ui/lock/app_lock.h"
#include "ui/settings/quick_access.h"
#include "ui/tray/tray_keeper.h"
#include "ui/wall/wall_view.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace zorv;

namespace {

constexpr int machines = 500;

class HeldSecrets final : public core::SecretStore {
public:
    QMap<QString, QByteArray> entries;
    base::Result<void> keep(const QString& name, const QByteArray& bytes) override
    {
        entries.insert(name, bytes);
        return {};
    }
    QByteArray find(const QString& name) override { return entries.value(name); }
    base::Result<std::optional<QByteArray>> read(const QString& name) override
    {
        return entries.contains(name) ? std::optional(entries.value(name)) : std::nullopt;
    }
    void forget(const QString& name) override { entries.remove(name); }
    base::Result<QStringList> names() override { return QStringList(entries.keys()); }
    base::Result<void> erase(const QString& name) override
    {
        entries.remove(name);
        return {};
    }
};

class CountingTray final : public ui::TrayIcon {
public:
    int statuses = 0;
    int menus = 0;
    void setStatus(int, const QString&) override { ++statuses; }
    void hide() override {}
    bool shown() const override { return true; }
    void setMenu(const QList<Entry>&) override { ++menus; }

protected:
    void showBalloon(const QString&, const QString&, quint8) override { balloonEnded(false); }
};

class Session : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stage READ stage CONSTANT)
    Q_PROPERTY(bool inContact READ inContact CONSTANT)
    Q_PROPERTY(bool ownWall READ ownWall CONSTANT)
public:
    QString stage() const { return QStringLiteral("wall"); }
    bool inContact() const { return true; }
    bool ownWall() const { return true; }
Q_SIGNALS:
    void changed();
};

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void everyStatusChanges(benchmark::State& state)
{
    QTemporaryDir dir;
    HeldSecrets secrets;
    const QByteArray salt(16, 's');
    QCryptographicHash hash(QCryptographicHash::Sha256);
    secrets.keep(QStringLiteral("app password"),
                 core::lockrecord::frame({{"v", 1}, {"salt", QString::fromLatin1(salt.toBase64())},
                                          {"verifier", QString::fromLatin1(QByteArray(32, 'v').toBase64())},
                                          {"automatic", true}, {"locked", false}, {"screen", false},
                                          {"failures", 0}, {"next", 0}}));
    secrets.keep(QStringLiteral("app password established"), "1");
    ui::AppLock lock(secrets, QString());
    QDateTime now = QDateTime::currentDateTimeUtc();
    core::Incidents incidents(dir.filePath("settings.json.incidents"), [&] { return now; });
    ui::AlertsView alerts(incidents, lock);
    core::Settings settings(dir.filePath("settings.json"));
    ui::QuickAccess quick(settings, alerts, lock);
    CountingTray icon;
    Session session;
    ui::WallView wall(nullptr, 20000);
    ui::TrayKeeper keeper(icon, session, wall, settings);
    keeper.setQuickAccess(&quick);

    QList<core::Machine> list;
    for (int i = 0; i < machines; ++i) {
        core::Machine machine;
        machine.id = QStringLiteral("m%1").arg(i);
        machine.name = QStringLiteral("server %1").arg(i);
        list.append(machine);
    }
    alerts.sourceMonitoring("pc", true, "This PC");
    alerts.addSource("pc", true);
    alerts.takeMachines("pc", list);
    for (int i = 0; i < 10; ++i)
        quick.toggleFavorite({"pc", list[i].id});
    now = now.addSecs(121);

    static const QStringList states{"online", "no_signal", "offline"};
    int turn = 0;
    double cpu = 0;
    for (auto _ : state) {
        ++turn;
        QHash<QString, core::Status> statuses;
        QList<ui::WallModel::Row> rows;
        for (int i = 0; i < machines; ++i) {
            core::Status status;
            status.state = states.at((i + turn / 2) % 3); // each state is seen twice, so it counts
            statuses.insert(list[i].id, status);
            ui::WallModel::Row row;
            row.key = QStringLiteral("pc/") + list[i].id;
            row.name = list[i].name;
            row.status = status.state;
            row.source = QStringLiteral("pc");
            rows.append(row);
        }
        const double before = cpuSeconds();
        alerts.takeStatuses("pc", statuses, true);
        wall.machines()->setRows(rows);
        cpu += cpuSeconds() - before;
        now = now.addSecs(1);
    }
    state.counters["cpu_ms_per_poll"] = cpu * 1000.0 / double(state.iterations());
    state.counters["status_given"] = icon.statuses;
    state.counters["menu_given"] = icon.menus;
}
BENCHMARK(everyStatusChanges)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) { return zorv::bench::runBenchmarks(argc, argv); }

#include "bench_tray.moc"
