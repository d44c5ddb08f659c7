#pragma once

namespace zorv::ui {

// Gives the application object its names, version, font and window icon; called once, right
// after it is made.
void setApplicationIdentity();

} // namespace zorv::ui
