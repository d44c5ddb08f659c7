#include "core/kvmd_device.h"

#include "base/error.h"
#include "core/live.h"

namespace zorv::core {

namespace {

// The device's live object until the PiKVM live pictures are part of the program: every
// viewer's live is refused on the next turn.
class RefusingKvmdLive : public OwnLive {
public:
    std::unique_ptr<Live> openHandle(Live::Need) override
    {
        return refusingLive(base::Error("no_stream", "Live pictures of this KVM cannot be shown yet"));
    }
    void end(const base::Error&) override {}
};

} // namespace

std::unique_ptr<OwnLive> KvmdDevice::makeLive()
{
    return std::make_unique<RefusingKvmdLive>();
}

} // namespace zorv::core
