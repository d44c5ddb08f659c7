#pragma once

#include <cstdint>

namespace zorv::core {

// A screen watch's minutes held to 0 (off) .. 1440 (one day).
int clampWatchMinutes(std::int64_t minutes);

} // namespace zorv::core
