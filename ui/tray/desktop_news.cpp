#include "ui/tray/desktop_news.h"

#include "core/store/settings.h"
#include "ui/alerts/alerts_view.h"
#include "ui/lock/app_lock.h"
#include "ui/sessions/server_session.h"
#include "ui/settings/settings_view.h"
#include "ui/tray/tray_icon.h"
#include "ui/wall/wall_view.h"

namespace zorv::ui {

void tellAlertsOnTheDesktop(const DesktopNews& news)
{
    TrayIcon* icon = &news.icon;
    WallView* mainWall = &news.mainWall;
    core::Settings* settings = &news.settings;
    AppLock* lock = &news.lock;
    QObject::connect(&news.alerts, &AlertsView::notification, icon,
                     [icon, mainWall, settings](const QString& title, const QString& text, bool warning,
                                                const QString& scope, const QString& machine) {
                         if (mainWall->unseen() && settings->values().tell_news)
                             icon->notify(title, text, warning ? 1 : 0, scope, machine);
                     });
    QObject::connect(lock, &AppLock::changed, icon, [icon, lock] {
        if (lock->restricted())
            icon->dropWaiting();
    });
    QObject::connect(mainWall, &WallView::unseenChanged, icon, [icon, mainWall] {
        if (!mainWall->unseen())
            icon->dropWaiting();
    });
    QObject::connect(&news.settingsView, &SettingsView::changed, icon, [icon, settings] {
        if (!settings->values().tell_news)
            icon->dropWaiting();
    });
    QObject::connect(&news.session, &ServerSession::wallWasLeft, icon, &TrayIcon::dropWaiting);
}

} // namespace zorv::ui
