#pragma once

#include "core/drivers/redfish/controller_goodbyes.h"
#include "core/net/device_asker.h"
#include "core/wall/driver_paces.h"

#include <atomic>
#include <memory>

namespace zorv::core {

// Gives a session of a controller's web page back (DELETE "/api/session" with its cookie and
// CSRF token) through the controller goodbyes the paces name (else the process's), so that it
// goes on after its device is gone and the quit waits for it. The session bytes are the cookie
// text, one LF, then the CSRF token. GUI thread.
void giveWebSessionBack(const DeviceAsker::Where& where, const RedfishPace& paces, const QByteArray& session);

// A web session that a console holds: given back once through the goodbyes' door, when
// giveBack is called or when the last holder lets it go, whichever comes first. Any thread.
class HeldWebSession {
public:
    // The keeper (ControllerGoodbyes::keepUntilGivenBack) goes when the session has gone back.
    HeldWebSession(std::shared_ptr<ControllerGoodbyes::Door> door, DeviceAsker::Where where, int connectMs,
                   QByteArray session, int giveBackMs, QObject* keeper);
    ~HeldWebSession();
    HeldWebSession(const HeldWebSession&) = delete;
    HeldWebSession& operator=(const HeldWebSession&) = delete;

    void giveBack();

private:
    std::shared_ptr<ControllerGoodbyes::Door> door;
    DeviceAsker::Where where;
    int connectMs = 0;
    QByteArray session;
    int giveBackMs = 0;
    QPointer<QObject> keeper;
    std::atomic<bool> given{false};
};

} // namespace zorv::core
