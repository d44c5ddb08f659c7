#pragma once

#include "core/localwall/local_wall.h"

#include <QProcessEnvironment>

namespace zorv::ui {

// The paces of this PC's wall for this run: its own, but for the screen watch's minute when the
// environment's ZORV_WATCH_MINUTE_MS names one of 100 to 60000 milliseconds (tests of the whole
// program watch a screen for seconds, not minutes); the watch then looks four times a minute,
// as it does with a minute of 60 seconds.
core::LocalWall::Own ownPacesOf(const QProcessEnvironment& environment);

} // namespace zorv::ui
