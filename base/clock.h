#pragma once

#include <cstdint>

namespace zorv::base {

// The steady clock in microseconds: the one time base of the video engine and of the live
// pictures (arrivals, decode starts, draws, timed decode runs).
std::int64_t microsecondsNow();

} // namespace zorv::base
