#include "core/rules/watch_minutes.h"

namespace zorv::core {

int clampWatchMinutes(std::int64_t minutes)
{
    if (minutes <= 0)
        return 0;
    if (minutes > 1440)
        return 1440;
    return int(minutes);
}

} // namespace zorv::core
