// Quick access over the alerts view's sources and a real settings.json: favorites and recent
// machines, their limits, sources that come and go, and the app lock.
#include "core/alerts/incidents.h"
#include "core/store/settings.h"
#include "support/lock_rig.h"
#include "ui/alerts/alerts_view.h"
#include "ui/settings/quick_access.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using zorv::core::MachineRef;
using zorv::ui::QuickAccess;

namespace {

const QString server = QStringLiteral("server-") + QString(64, 'b');

struct Rig {
    QTemporaryDir dir;
    QString path = dir.filePath("settings.json");
    lockrig::OpenLock lock;
    zorv::core::Incidents incidents{dir.filePath("settings.json.incidents"), [] { return QDateTime::currentDateTimeUtc(); }};
    zorv::ui::AlertsView alerts{incidents, *lock.lock};
    std::unique_ptr<zorv::core::Settings> settings = std::make_unique<zorv::core::Settings>(path);
    std::unique_ptr<QuickAccess> quick;

    explicit Rig(int machines = 40)
    {
        QList<zorv::core::Machine> pc, other;
        for (int i = 0; i < machines; ++i) {
            zorv::core::Machine machine;
            machine.id = QStringLiteral("m%1").arg(i, 2, 10, QChar(u'0'));
            machine.name = QStringLiteral("Machine %1").arg(i);
            pc.append(machine);
        }
        other.append(pc.first());
        alerts.sourceMonitoring("pc", true, "This PC");
        alerts.takeMachines("pc", pc);
        alerts.sourceMonitoring(server, false, "zorv.example:443");
        alerts.takeMachines(server, other);
        quick = std::make_unique<QuickAccess>(*settings, alerts, *lock.lock);
    }
    static MachineRef pc(int i) { return {"pc", QStringLiteral("m%1").arg(i, 2, 10, QChar(u'0'))}; }
    QStringList names(const QList<zorv::ui::QuickRow>& rows) const
    {
        QStringList all;
        for (const auto& row : rows)
            all.append(row.machine);
        return all;
    }
};

} // namespace

class QuickAccessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsUpTo32Favorites()
    {
        Rig rig;
        QSignalSpy problems(rig.quick.get(), &QuickAccess::problem);
        for (int i = 0; i < 32; ++i)
            rig.quick->toggleFavorite(Rig::pc(i));
        QCOMPARE(rig.quick->favorites().size(), 32);
        QFile::remove(rig.path);
        rig.quick->toggleFavorite(Rig::pc(32));
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.at(0).at(0).toString(), QStringLiteral("You can keep up to 32 favorites. Remove a favorite before adding another."));
        QVERIFY(!QFile::exists(rig.path));
        rig.quick->toggleFavorite(Rig::pc(5));
        QVERIFY(!rig.quick->isFavorite(Rig::pc(5)));
        rig.quick->toggleFavorite(Rig::pc(32));
        QVERIFY(rig.quick->isFavorite(Rig::pc(32)));
        QCOMPARE(zorv::core::Settings(rig.path).values().favorites.size(), 32);
    }

    void keepsTheTenNewestShownLarge()
    {
        Rig rig;
        for (int i = 0; i < 11; ++i)
            rig.quick->noteOpened(Rig::pc(i));
        QCOMPARE(rig.names(rig.quick->recentMachines()),
                 (QStringList{"m10", "m09", "m08", "m07", "m06", "m05", "m04", "m03", "m02", "m01"}));
        rig.quick->noteOpened(Rig::pc(8));
        QCOMPARE(rig.names(rig.quick->recentMachines()).mid(0, 3), (QStringList{"m08", "m10", "m09"}));
        QCOMPARE(zorv::core::Settings(rig.path).values().recent_machines.size(), 10);
        // Showing the first again writes nothing.
        QFile::remove(rig.path);
        rig.quick->noteOpened(Rig::pc(8));
        QVERIFY(!QFile::exists(rig.path));
    }

    void aSourceThatIsGoneKeepsItsFavorites()
    {
        Rig rig;
        rig.quick->toggleFavorite({server, "m00"});
        rig.quick->toggleFavorite(Rig::pc(1));
        QCOMPARE(rig.quick->favorites().size(), 2);
        QSignalSpy changed(rig.quick.get(), &QuickAccess::changed);
        rig.alerts.sourceLost(server);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(rig.names(rig.quick->favorites()), QStringList{"m01"});
        QCOMPARE(zorv::core::Settings(rig.path).values().favorites.size(), 2);
        rig.alerts.sourceMonitoring(server, false, "zorv.example:443");
        rig.alerts.takeMachines(server, {[] {
                                    zorv::core::Machine machine;
                                    machine.id = "m00";
                                    return machine;
                                }()});
        QCOMPARE(rig.quick->favorites().first().scope, server); // back in its old place

        changed.clear();
        QFile::remove(rig.path);
        rig.quick->toggleFavorite({"pc", "not-known"});
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFile::exists(rig.path));
    }

    void theLockHidesEverything()
    {
        Rig rig;
        rig.quick->toggleFavorite(Rig::pc(1));
        rig.quick->noteOpened(Rig::pc(2));
        QSignalSpy changed(rig.quick.get(), &QuickAccess::changed);
        rig.lock.restrict();
        QVERIFY(!rig.quick->allowed());
        QVERIFY(rig.quick->favorites().isEmpty());
        QVERIFY(rig.quick->recentMachines().isEmpty());
        QVERIFY(!rig.quick->isFavorite(Rig::pc(1)));
        rig.quick->clearFavorites();
        rig.quick->toggleFavorite(Rig::pc(3));
        QCOMPARE(zorv::core::Settings(rig.path).values().favorites.size(), 1);
        changed.clear();
        rig.lock.open();
        QVERIFY(changed.count() >= 1);
        QCOMPARE(rig.quick->favorites().size(), 1);
        rig.quick->clearFavorites();
        QVERIFY(rig.quick->favorites().isEmpty());
        QFile::remove(rig.path);
        rig.quick->clearFavorites(); // already empty: nothing written
        QVERIFY(!QFile::exists(rig.path));
    }

    void aFailedWriteHoldsForTheRun()
    {
        Rig rig;
        QFile blocker(rig.dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        zorv::core::Settings stuck(rig.dir.filePath("file/settings.json"));
        QuickAccess quick(stuck, rig.alerts, *rig.lock.lock);
        QStringList order;
        connect(&quick, &QuickAccess::changed, this, [&] { order.append("changed"); });
        connect(&quick, &QuickAccess::problem, this, [&](const QString& text) { order.append(text); });
        quick.toggleFavorite(Rig::pc(4));
        QCOMPARE(order, (QStringList{"changed", "Quick access changed for this run, but could not be saved. Check that settings can be written."}));
        QVERIFY(quick.isFavorite(Rig::pc(4)));
    }
};

QTEST_GUILESS_MAIN(QuickAccessTest)
#include "tst_quick_access.moc"
