#pragma once

#include <QString>

namespace zorv::ui {

// Gives the application object its names, its version (the program's, as main was built with
// it), font and window icon; called once, right after it is made.
void setApplicationIdentity(const QString& version);

} // namespace zorv::ui
