#pragma once

#include "core/net/network_end.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QUrl;

namespace zorv::core {

// A network access manager of the calling thread's few, shared by the device askers of that
// thread, so that a wall of thousands of devices runs a handful of network threads (each
// manager runs one) rather than one per device. Sharing never lets one asker's requests go
// over another's connection: the managers keep their idle connections by scheme, host and
// port, so no two askers that may reach the same such place hold one manager at once, and an
// asker takes over a place of a manager that another had only when it trusts the same
// certificate the same way (the connections left there were checked by those rules). A manager
// none of these fit is made for the asker alone and ends with it. GUI thread (or any one thread).
class SharedAccess {
public:
    // Takes a manager for an asker of a device at this base address, trusting certificates
    // this way (the pin, or empty for the system's trust).
    SharedAccess(const QUrl& address, const QByteArray& trust);
    // Gives the manager back; the asker deleted its replies first.
    ~SharedAccess();
    SharedAccess(const SharedAccess&) = delete;
    SharedAccess& operator=(const SharedAccess&) = delete;

    QNetworkAccessManager* operator->() const { return manager; }
    QNetworkAccessManager* get() const { return manager; }

    // How many managers the calling thread holds (for tests and benchmarks).
    static int managers();
    // How many managers a thread keeps for all its askers; each runs a network thread.
    static constexpr int lasting = 4;

private:
    QString place;
    QNetworkAccessManager* manager = nullptr;
};

} // namespace zorv::core
