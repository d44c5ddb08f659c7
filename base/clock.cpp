#include "base/clock.h"

#include <chrono>

namespace zorv::base {

std::int64_t microsecondsNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace zorv::base
