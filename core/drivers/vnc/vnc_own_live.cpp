#include "core/drivers/vnc/vnc_own_live.h"

#include "core/wall/console_viewers.h"

namespace zorv::core {

VncOwnLive::VncOwnLive(ConsoleViewers* viewers, int liveCheckPeriod) : viewers(viewers), liveCheckPeriod(liveCheckPeriod)
{
}

VncOwnLive::~VncOwnLive() = default;

std::unique_ptr<Live> VncOwnLive::openHandle(Live::Need need)
{
    if (ended)
        return refusedLive(endError);
    if (!viewers)
        return refusedLive(base::Error("no_picture", "The VNC server is not on the wall"));
    return viewers->open(need, liveCheckPeriod);
}

void VncOwnLive::end(const base::Error& error)
{
    if (ended)
        return;
    ended = true;
    endError = error;
    if (viewers)
        viewers->endAll(error);
}

bool VncOwnLive::holdsControl() const
{
    return viewers && viewers->anyHoldsControl();
}

} // namespace zorv::core
