#pragma once

#include <QString>

namespace zorv::ui {

// Shows the file selected in its folder through the desktop's file manager
// (org.freedesktop.FileManager1 on the session bus), else opens its folder with the desktop's
// opener. False unless the path is absolute and names an existing file, or when neither worked.
bool showInFolder(const QString& path);

} // namespace zorv::ui
