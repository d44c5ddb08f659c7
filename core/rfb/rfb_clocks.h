#pragma once

#include <atomic>
#include <cstdint>

namespace zorv::rfb {

struct Options;

// The steady (monotonic) clock in milliseconds.
std::int64_t steadyMs();
// The calling thread's CPU time in milliseconds; the steady clock when the system cannot tell.
std::int64_t threadCpuMs();

// The options with their clocks filled where empty, and a stop check reading the flag.
Options withClocks(Options options, const std::atomic<bool>* stopFlag);

} // namespace zorv::rfb
