#pragma once

#include "core/rfb/rfb_screen.h"

namespace zorv::core {

struct ConsolePace;

// The RFB screen's limits from a driver's console pace, field for field.
RfbScreen::Limits rfbLimitsOf(const ConsolePace& pace);

} // namespace zorv::core
