#pragma once

namespace zorv::core {
class Updates;
}

namespace zorv::ui {

class TrayIcon;
class WallWindows;

// A new release offered: told on the desktop through the tray icon and as good news in every
// open wall window, in the windows' order. Nothing while no offer is held.
void tellUpdateAvailable(const core::Updates& updates, TrayIcon& tray, const WallWindows& windows);

// What came of an earlier install, told in the first wall window once it is seen: good news
// when it went well, bad news otherwise. Nothing while there is nothing to tell.
void tellAfterSetup(const WallWindows& windows, const core::Updates& updates);

} // namespace zorv::ui
