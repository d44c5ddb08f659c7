#pragma once

#include "base/result.h"

#include <QString>

#include <functional>

class QWindow;

namespace zorv::ui {

// A window's boxes for choosing a file. Each answers the chosen file's full path, an empty
// path when the user cancelled, or the error "box" when no box could be shown.
struct FileDoor {
    // Takes the suggested name: ".png" (any case) offers a picture, ".zorv" a sealed wall file,
    // any other name a plain one (".json").
    std::function<base::Result<QString>(const QString& suggested)> save;
    // Opens a wall file (".zorv" or ".json", or any file).
    std::function<base::Result<QString>()> open;
};

// The system's boxes (Qt's own file dialogs here) over the window, which may be gone or null
// by the time a box opens: it then opens without one. GUI thread only; each call is modal.
FileDoor qtFileDoor(QWindow* window);
// The chooser of a disk image to upload as virtual media.
std::function<base::Result<QString>()> qtImageDoor(QWindow* window);

} // namespace zorv::ui
