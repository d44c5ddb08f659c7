#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_live.h"

namespace zorv::core {

std::unique_ptr<OwnLive> KvmdDevice::makeLive()
{
    return std::make_unique<KvmdLive>(this, KvmdLive::Paces{});
}

} // namespace zorv::core
