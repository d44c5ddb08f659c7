// The tray menu keeper over a recording icon: the menu's rows, the status and its tooltip,
// the commands, following the active window, and the close-to-tray rule.
#include "core/alerts/incidents.h"
#include "core/store/settings.h"
#include "support/lock_rig.h"
#include "support/recording_tray.h"
#include "support/wall_rows.h"
#include "ui/alerts/alerts_view.h"
#include "ui/settings/quick_access.h"
#include "ui/tray/tray_keeper.h"
#include "ui/wall/wall_view.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using zorv::ui::TrayIcon;
using zorv::ui::TrayKeeper;

namespace {

// A session view as the keeper reads it.
class Session : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stage MEMBER stage NOTIFY changed)
    Q_PROPERTY(bool inContact MEMBER inContact NOTIFY changed)
    Q_PROPERTY(bool ownWall MEMBER ownWall NOTIFY changed)

public:
    QString stage = QStringLiteral("wall");
    bool inContact = true;
    bool ownWall = true;
    int pagesAsked = 0;

    void set(const QString& newStage, bool contact, bool own)
    {
        stage = newStage;
        inContact = contact;
        ownWall = own;
        Q_EMIT changed();
    }
    Q_INVOKABLE void openPage() { ++pagesAsked; }

Q_SIGNALS:
    void changed();
};

// The labels of a menu, submenus as "title[child, child]", separators as "-".
QStringList labels(const QList<TrayIcon::Entry>& menu)
{
    QStringList all;
    for (const auto& entry : menu) {
        if (!entry.children.isEmpty())
            all.append(entry.text + u'[' + labels(entry.children).join(u',') + u']' + (entry.enabled ? "" : "(off)"));
        else if (entry.id == 0)
            all.append(QStringLiteral("-"));
        else
            all.append(entry.text + (entry.enabled ? "" : "(off)"));
    }
    return all;
}

struct Rig {
    QTemporaryDir dir;
    zorv::core::Settings settings{dir.filePath("settings.json")};
    RecordingTray icon;
    Session session;
    zorv::ui::WallView wall{nullptr, 20000};
    TrayKeeper keeper{icon, session, wall, settings};
};

} // namespace

class TrayKeeperTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tellsTheWallsStateInTheTooltip_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("inContact");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("line");
        QTest::newRow("three") << "wall" << true << QStringList{"online", "online", "no_signal"} << 1
                               << "KVMs: 3 · Online: 2 · No signal: 1 · Attention: 0";
        QTest::newRow("attention") << "wall" << true << QStringList{"online", "offline"} << 2
                                   << "KVMs: 2 · Online: 1 · No signal: 0 · Attention: 1";
        QTest::newRow("calm") << "wall" << true << QStringList{"online"} << 0 << "KVMs: 1 · Online: 1 · No signal: 0 · Attention: 0";
        QTest::newRow("lost contact") << "wall" << false << QStringList{"online"} << 2 << "Lost contact with Zorv";
        QTest::newRow("signed out") << "connect" << true << QStringList{"offline"} << 0 << "Not signed in";
    }
    void tellsTheWallsStateInTheTooltip()
    {
        QFETCH(QString, stage);
        QFETCH(bool, inContact);
        QFETCH(QStringList, states);
        QFETCH(int, state);
        QFETCH(QString, line);
        Rig rig;
        QList<zorv::ui::WallModel::Row> rows;
        for (int i = 0; i < states.size(); ++i)
            rows.append(zorv::test::wallRow(QString::number(i), states[i]));
        rig.wall.machines()->setRows(rows);
        rig.session.set(stage, inContact, true);
        QCOMPARE(rig.icon.statuses.last(), (QPair<int, QString>(state, QStringLiteral("Zorv\n") + line)));
        const auto given = rig.icon.statuses.size();
        rig.session.set(stage, inContact, true); // nothing changed: nothing given again
        QCOMPARE(rig.icon.statuses.size(), given);
    }

    void theMenuFollowsTheLockAndTheLists()
    {
        Rig rig;
        QCOMPARE(labels(rig.icon.menus.last()), (QStringList{"Open Zorv", "-", "Quit"}));
        rig.session.set("wall", true, false); // a server's wall
        QCOMPARE(labels(rig.icon.menus.last()), (QStringList{"Open Zorv", "Open the Zorv page", "-", "Quit"}));

        lockrig::OpenLock lock;
        zorv::core::Incidents incidents(rig.dir.filePath("settings.json.incidents"), [] { return QDateTime::currentDateTimeUtc(); });
        zorv::ui::AlertsView alerts(incidents, *lock.lock);
        zorv::core::Machine machine;
        machine.id = "a";
        machine.name = QStringLiteral("A  very   long name ") + QString(80, 'x');
        alerts.sourceMonitoring("pc", true, "This PC");
        alerts.takeMachines("pc", {machine});
        zorv::ui::QuickAccess quick(rig.settings, alerts, *lock.lock);
        rig.keeper.setQuickAccess(&quick);
        QCOMPARE(labels(rig.icon.menus.last()),
                 (QStringList{"Open Zorv", "Open the Zorv page", "-",
                              "Favorites[No available favorites(off),-,Clear favorites(off)]",
                              "Recent machines[No recent machines(off),-,Clear recent machines(off)]", "-", "Quit"}));
        quick.toggleFavorite({"pc", "a"});
        QCOMPARE(labels(rig.icon.menus.last()).at(3).endsWith(u",-,Clear favorites]"), true);
        const TrayIcon::Entry favorites = rig.icon.menus.last().at(3);
        const TrayIcon::Entry shortcut = favorites.children.at(0);
        QCOMPARE(shortcut.text, QString(QStringLiteral("A very long name ") + QString(80, 'x')).left(60) + QStringLiteral(" - This PC"));
        QCOMPARE(shortcut.scope, QStringLiteral("pc"));
        QCOMPARE(shortcut.machine, QStringLiteral("a"));
        QCOMPARE(favorites.id, 100);
        QCOMPARE(shortcut.id, 101);

        // The clear commands reach quick access; a restricting lock takes the lists away.
        rig.icon.choose(rig.icon.menus.last(), TrayKeeper::ClearFavorites);
        QVERIFY(quick.favorites().isEmpty());
        QVERIFY(labels(rig.icon.menus.last()).at(3).endsWith(u",-,Clear favorites(off)]"));

        // A favorite that is not on a followed wall now is not offered, and stays saved:
        // clearing it is offered under "No available favorites".
        quick.toggleFavorite({"pc", "a"});
        alerts.takeMachines("pc", {});
        QCOMPARE(labels(rig.icon.menus.last()).at(3), QStringLiteral("Favorites[No available favorites(off),-,Clear favorites]"));
        rig.icon.choose(rig.icon.menus.last(), TrayKeeper::ClearFavorites);
        QVERIFY(rig.settings.values().favorites.isEmpty());
        QCOMPARE(labels(rig.icon.menus.last()).at(3), QStringLiteral("Favorites[No available favorites(off),-,Clear favorites(off)]"));
        lock.restrict();
        QCOMPARE(labels(rig.icon.menus.last()), (QStringList{"Open Zorv", "Open the Zorv page", "-", "Quit"}));
    }

    void commandsAndTheActiveWindow()
    {
        Rig rig;
        QSignalSpy quit(&rig.keeper, &TrayKeeper::quitAsked);
        auto other = std::make_unique<Session>();
        other->set("wall", true, false);
        zorv::ui::WallView otherWall(nullptr, 20000);
        rig.keeper.followWindow(other.get(), &otherWall);
        QVERIFY(labels(rig.icon.menus.last()).contains("Open the Zorv page"));
        rig.icon.choose(rig.icon.menus.last(), TrayKeeper::OpenPage);
        QCOMPARE(other->pagesAsked, 1);
        QCOMPARE(rig.session.pagesAsked, 0);
        other.reset(); // the window went: the program's own session stands in
        QVERIFY(!labels(rig.icon.menus.last()).contains("Open the Zorv page"));
        rig.icon.choose(rig.icon.menus.last(), TrayKeeper::Quit);
        QCOMPARE(quit.count(), 1);
    }

    void theLastWindowHidesOnlyWhenAsked()
    {
        Rig rig;
        QWindow first, second;
        first.show();
        second.show();
        rig.keeper.watch(&first);
        rig.keeper.watch(&second);
        zorv::core::Settings::Values values = rig.settings.values();
        values.stay_in_tray = true;
        QVERIFY(rig.settings.save(values).ok());

        QVERIFY(second.close()); // two windows: it closes
        rig.keeper.forget(&second);
        QVERIFY(!first.close()); // the last one hides
        QVERIFY(!first.isVisible());
        rig.keeper.showWindows();
        QVERIFY(first.isVisible());

        rig.icon.isShown = false; // no icon to come back through: it closes
        QVERIFY(first.close());
        first.show();
        rig.icon.isShown = true;
        values.stay_in_tray = false;
        QVERIFY(rig.settings.save(values).ok());
        QVERIFY(first.close());
        first.show();
        values.stay_in_tray = true;
        QVERIFY(rig.settings.save(values).ok());
        rig.icon.choose(rig.icon.menus.last(), TrayKeeper::Quit); // after Quit, windows close
        QVERIFY(first.close());
    }
};

QTEST_MAIN(TrayKeeperTest)
#include "tst_tray_keeper.moc"
