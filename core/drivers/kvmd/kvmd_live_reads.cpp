#include "core/drivers/kvmd/kvmd_live_reads.h"

#include "core/drivers/kvmd/kvmd_device.h"
#include "core/rtc/sdp_text.h"

#include <chrono>

namespace zorv::core {

std::optional<bool> KvmdLiveReads::mouseAbsolute(const KvmdDevice& device)
{
    return device.mouseAbsolute;
}

qint64 KvmdLiveReads::streamSilence(const KvmdDevice& device)
{
    return device.paces.pictureWithin;
}

bool KvmdLiveReads::onLoopback(const KvmdDevice& device)
{
    return isLoopback(device.address);
}

qint64 liveStampUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace zorv::core
