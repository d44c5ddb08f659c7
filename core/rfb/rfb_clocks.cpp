#include "core/rfb/rfb_clocks.h"

#include "core/rfb/rfb_options.h"

#include <time.h>

namespace zorv::rfb {

std::int64_t steadyMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::int64_t threadCpuMs()
{
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return steadyMs();
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

Options withClocks(Options options, const std::atomic<bool>* stopFlag)
{
    if (!options.now)
        options.now = steadyMs;
    if (!options.cpu)
        options.cpu = threadCpuMs;
    options.stop = [stopFlag] { return stopFlag->load(std::memory_order_relaxed); };
    return options;
}

} // namespace zorv::rfb
