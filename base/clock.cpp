#include "base/clock.h"

#include <chrono>

#include <time.h>

namespace zorv::base {

std::int64_t microsecondsNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t threadMicroseconds()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return microsecondsNow();
    return std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

} // namespace zorv::base
