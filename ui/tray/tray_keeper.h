#pragma once

#include "ui/tray/tray_icon.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QWindow;

namespace zorv::core {
class Settings;
}

namespace zorv::ui {

class QuickAccess;
class WallView;

// What the notification-area icon shows and does: its menu (open, the server's page,
// favorites and recent machines, quit), its state and tooltip from the active window's wall,
// bringing the windows back on a click, and keeping the program in the notification area
// when the last window is closed and the user asked for that.
//
// The session views it follows are read through their properties "stage" (QString), "inContact"
// and "ownWall" (bool), their signal "changed()" and their invokable "openPage()". GUI thread.
class TrayKeeper : public QObject {
    Q_OBJECT

public:
    enum Command { Separator = 0, OpenZorv = 1, OpenPage = 2, Quit = 3, ClearRecent = 4, ClearFavorites = 5 };

    TrayKeeper(TrayIcon& icon, QObject& session, WallView& wall, core::Settings& settings, QObject* parent = nullptr);

    void setQuickAccess(QuickAccess* quick);
    // The objects of the window that became active.
    void followWindow(QObject* session, WallView* wall);
    void watch(QWindow* window);
    void forget(QWindow* window);
    // Brings every watched window to the front, the first watched ending in front.
    void showWindows();
    // Quits as the menu's Quit does: the last window is closed rather than kept in the
    // notification area, and quitAsked follows.
    void quit();

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void quitAsked();

private Q_SLOTS:
    void refresh();

private:
    QList<TrayIcon::Entry> menu() const;
    void command(int id);
    QObject* session() const;
    WallView* wall() const;

    TrayIcon& icon;
    QObject& ownSession;
    WallView& ownWall;
    core::Settings& settings;
    QList<QWindow*> windows;
    QPointer<QObject> followedSession;
    QPointer<WallView> followedWall;
    QList<QMetaObject::Connection> followed;
    QPointer<QuickAccess> quick;
    QList<TrayIcon::Entry> lastMenu;
    std::optional<std::pair<int, QString>> lastStatus;
    bool quitting = false;
};

} // namespace zorv::ui
