#pragma once

#include "core/net/device_asker.h"
#include "core/wall/driver_paces.h"

#include <atomic>

namespace zorv::core {

// Gives a session of a controller's web page back (DELETE "/api/session" with its cookie and
// CSRF token), under the application object, so that it goes on after its device is gone; the
// asker goes with the answer, which nobody waits for. The session bytes are the cookie text,
// one LF, then the CSRF token. Any thread: the request is made on the application's.
void sendWebSessionBack(const DeviceAsker::Where& where, const RedfishPace& paces, const QByteArray& session);

// A web session that a console holds: given back once, when giveBack is called or when the
// last holder lets it go, whichever comes first.
class HeldWebSession {
public:
    HeldWebSession(DeviceAsker::Where where, RedfishPace paces, QByteArray session);
    ~HeldWebSession();
    HeldWebSession(const HeldWebSession&) = delete;
    HeldWebSession& operator=(const HeldWebSession&) = delete;

    void giveBack();

private:
    DeviceAsker::Where where;
    RedfishPace paces;
    QByteArray session;
    std::atomic<bool> given{false};
};

} // namespace zorv::core
