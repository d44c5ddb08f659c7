#include "core/kvmd_device.h"

namespace zorv::core {

// The event line that wakes the streamer comes with the line classes; until then a device
// only tells the asker that the stream is idle.
void KvmdDevice::openAwakeLine() {}

void KvmdDevice::keepAwakeLine()
{
    awakeKeeper.stop();
}

void KvmdDevice::closeAwakeLine() {}

} // namespace zorv::core
