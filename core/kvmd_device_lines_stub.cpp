#include "core/kvmd_device.h"

namespace zorv::core {

// Stands in for the console and video lines until their own file replaces this one.

bool KvmdDevice::picturesStreamed() const
{
    return false;
}

bool KvmdDevice::videoLineOpen() const
{
    return false;
}

void KvmdDevice::leaveStreams() {}

} // namespace zorv::core
