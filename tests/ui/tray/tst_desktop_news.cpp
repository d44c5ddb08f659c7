// What the desktop is told of the alerts, over the program's own objects and an icon that
// records: a notification passes only while every window is out of sight and news is wanted,
// and those still waiting go once a window is back, news is turned off, the app lock
// restricts or the session leaves a server's wall.
#include "core/alerts/incidents.h"
#include "core/store/auto_start.h"
#include "core/store/settings.h"
#include "support/lock_rig.h"
#include "support/recording_tray.h"
#include "ui/alerts/alerts_view.h"
#include "ui/sessions/server_session.h"
#include "ui/sessions/session_view.h"
#include "ui/settings/settings_view.h"
#include "ui/tray/desktop_news.h"
#include "ui/wall/wall_view.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace zorv;

class DesktopNewsTest;
Q_DECLARE_METATYPE(std::function<void(DesktopNewsTest&)>)

class DesktopNewsTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<core::Settings> settings;
    std::unique_ptr<core::AutoStart> autoStart;
    std::unique_ptr<ui::SettingsView> settingsView;
    std::unique_ptr<lockrig::OpenLock> lock;
    std::unique_ptr<core::Incidents> incidents;
    std::unique_ptr<ui::AlertsView> alerts;
    std::unique_ptr<ui::WallView> mainWall;
    std::unique_ptr<ui::SessionView> sessionView;
    std::unique_ptr<ui::ServerSession> session;
    std::unique_ptr<RecordingTray> icon;

    void alert(const QString& machine)
    {
        Q_EMIT alerts->notification(machine + QStringLiteral(": Offline"),
                                    QStringLiteral("This PC - Click to open in Zorv."), true, QStringLiteral("pc"),
                                    machine);
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(folder.filePath(QStringLiteral("settings.json")));
        settings = std::make_unique<core::Settings>(folder.filePath(QStringLiteral("settings.json")));
        autoStart = core::makeAutoStart(folder.filePath(QStringLiteral("zorv")), QStringLiteral("Zorv news test"),
                                        QString());
        settingsView = std::make_unique<ui::SettingsView>(*autoStart, *settings);
        lock = std::make_unique<lockrig::OpenLock>();
        incidents = std::make_unique<core::Incidents>(folder.filePath(QStringLiteral("settings.json.incidents")),
                                                      [] { return QDateTime::currentDateTimeUtc(); });
        alerts = std::make_unique<ui::AlertsView>(*incidents, *lock->lock);
        mainWall = std::make_unique<ui::WallView>(nullptr, 20000);
        sessionView = std::make_unique<ui::SessionView>();
        session = std::make_unique<ui::ServerSession>(*sessionView, *mainWall, *settings, nullptr, 4000);
        icon = std::make_unique<RecordingTray>();
        ui::tellAlertsOnTheDesktop({*alerts, *icon, *mainWall, *settings, *settingsView, *lock->lock, *session});
    }
    void cleanup()
    {
        icon.reset();
        session.reset();
        sessionView.reset();
        mainWall.reset();
        alerts.reset();
        incidents.reset();
        lock.reset();
        settingsView.reset();
        autoStart.reset();
        settings.reset();
    }

    void passesOnlyWhileNoWindowIsSeenAndNewsIsWanted()
    {
        mainWall->setUnseen(false);
        alert(QStringLiteral("Rack 1"));
        QVERIFY(icon->balloons.isEmpty());

        mainWall->setUnseen(true);
        alert(QStringLiteral("Rack 2"));
        QCOMPARE(icon->balloons, QList<QString>{QStringLiteral("Rack 2: Offline|This PC - Click to open in Zorv.|1")});

        settingsView->setTellsNews(false);
        alert(QStringLiteral("Rack 3"));
        QCOMPARE(icon->balloons.size(), 1);
        QCOMPARE(icon->waiting(), 0);
    }

    void theWaitingOnesAreDropped_data()
    {
        QTest::addColumn<std::function<void(DesktopNewsTest&)>>("happening");
        QTest::newRow("a window comes back into sight")
            << std::function<void(DesktopNewsTest&)>([](DesktopNewsTest& t) { t.mainWall->setUnseen(false); });
        QTest::newRow("news is turned off")
            << std::function<void(DesktopNewsTest&)>([](DesktopNewsTest& t) { t.settingsView->setTellsNews(false); });
        QTest::newRow("the app lock restricts")
            << std::function<void(DesktopNewsTest&)>([](DesktopNewsTest& t) { t.lock->restrict(); });
        QTest::newRow("the session leaves a server's wall")
            << std::function<void(DesktopNewsTest&)>([](DesktopNewsTest& t) { Q_EMIT t.session->wallWasLeft(); });
    }
    void theWaitingOnesAreDropped()
    {
        QFETCH(std::function<void(DesktopNewsTest&)>, happening);
        mainWall->setUnseen(true);
        alert(QStringLiteral("Rack 1"));
        alert(QStringLiteral("Rack 2"));
        QCOMPARE(icon->waiting(), 1);
        happening(*this);
        QCOMPARE(icon->waiting(), 0);
        QVERIFY(icon->onShow().has_value()); // the one on show stays until it ends
    }
};

QTEST_MAIN(DesktopNewsTest)
#include "tst_desktop_news.moc"
