#include "core/drivers/redfish/redfish_own_live.h"

#include "core/drivers/redfish/redfish_device.h"

namespace zorv::core {

RedfishOwnLive::RedfishOwnLive(RedfishDevice* device) : device(device)
{
}

RedfishOwnLive::~RedfishOwnLive() = default;

std::unique_ptr<Live> RedfishOwnLive::openHandle(Live::Need need)
{
    if (ended)
        return refusedLive(endError);
    if (!device)
        return refusedLive(base::Error("no_picture", "A management controller has no picture of the screen"));
    return device->openViewer(need);
}

void RedfishOwnLive::end(const base::Error& error)
{
    ended = true;
    endError = error;
    if (device)
        device->endTheViewers(error);
}

} // namespace zorv::core
