#include "core/drivers/redfish/redfish_web_session.h"

#include "base/wipe.h"

namespace zorv::core {

void giveWebSessionBack(const DeviceAsker::Where& where, const RedfishPace& paces, const QByteArray& session)
{
    if (session.isEmpty())
        return;
    ControllerGoodbyes* goodbyes = paces.goodbyes ? paces.goodbyes.get() : ControllerGoodbyes::instance();
    goodbyes->leaveWebSession(where, paces.connect, session, paces.goodbyeTime);
}

HeldWebSession::HeldWebSession(std::shared_ptr<ControllerGoodbyes::Door> door, DeviceAsker::Where where,
                               int connectMs, QByteArray session, int giveBackMs, QObject* keeper)
    : door(std::move(door)), where(std::move(where)), connectMs(connectMs), session(std::move(session)),
      giveBackMs(giveBackMs), keeper(keeper)
{
}

HeldWebSession::~HeldWebSession()
{
    giveBack();
    base::wipe(session);
}

void HeldWebSession::giveBack()
{
    if (given.exchange(true))
        return;
    if (door)
        (void)door->leave(where, connectMs, session, giveBackMs, keeper);
}

} // namespace zorv::core
