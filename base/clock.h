#pragma once

#include <cstdint>

namespace zorv::base {

// The steady clock in microseconds: the one time base of the video engine and of the live
// pictures (arrivals, decode starts, draws, timed decode runs).
std::int64_t microsecondsNow();
// The calling thread's CPU time in microseconds (the steady clock where the system cannot
// tell): what a piece of work cost that thread, whatever the machine made it wait.
std::int64_t threadMicroseconds();

} // namespace zorv::base
