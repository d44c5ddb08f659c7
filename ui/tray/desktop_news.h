#pragma once

namespace zorv::core {
class Settings;
}

namespace zorv::ui {

class AlertsView;
class AppLock;
class ServerSession;
class SettingsView;
class TrayIcon;
class WallView;

// What the desktop is told of the alerts: each notification of the alerts view goes to the
// tray icon while every wall window is out of sight (the program's own wall view is unseen)
// and the user asked for news ("tell_news"). Those still waiting are dropped as soon as a
// window comes back into sight, news is turned off, the app lock restricts, or the session
// leaves a server's wall. Every link lives as long as the tray icon. GUI thread.
struct DesktopNews {
    AlertsView& alerts;
    TrayIcon& icon;
    WallView& mainWall;
    core::Settings& settings;
    SettingsView& settingsView;
    AppLock& lock;
    ServerSession& session;
};
void tellAlertsOnTheDesktop(const DesktopNews& news);

} // namespace zorv::ui
