#pragma once

#include <QString>

#include <functional>

namespace zorv::ui {

// What stops the start on a Qt platform that draws its windows for no screen (Qt's "offscreen"
// and "minimal", as a test shell's QT_QPA_PLATFORM left set chooses): the program would run with
// its window seen by nobody. The sentence for standard error, naming the platform and what chose
// it (`chosenBy`, the value of QT_QPA_PLATFORM, empty when unset: where it does not name the
// platform, the command line's "-platform" chose it); empty on any other platform.
QString screenlessPlatformProblem(const QString& platform, const QString& chosenBy);

// What the start can find out about the displays before Qt is asked for a platform.
struct DisplayReach {
    // Whether a connection to the X display of that name opens.
    std::function<bool(const QString& display)> xOpens;
    // Whether Qt's Wayland platform is there to be loaded.
    bool waylandPlatform = false;
};

// What stops the start before Qt is asked for a platform where none it would try has a display
// to open: an X display named by `display` (DISPLAY) that opens, for xcb; a Wayland one named by
// `wayland` (WAYLAND_DISPLAY), for wayland where Qt's Wayland platform is there. Qt would end the
// process itself (SIGABRT, exit 134) with words about reinstalling the program. `chosenBy` is
// QT_QPA_PLATFORM (empty: Qt's own choice, xcb or wayland); `argc` and `argv` the raw command
// line, whose "-platform" leaves the choice to Qt, as does any other platform named. The
// sentence for standard error, saying what is missing: no DISPLAY, a DISPLAY that does not
// open, only a Wayland display, or Wayland alone chosen where it cannot open; empty where a
// display may be there.
QString missingDisplayProblem(int argc, const char* const* argv, const QString& chosenBy, const QString& display,
                              const QString& wayland, const DisplayReach& reach);

// Whether Qt's Wayland platform lies in one of the folders Qt loads its platforms from.
bool waylandPlatformThere();

} // namespace zorv::ui
