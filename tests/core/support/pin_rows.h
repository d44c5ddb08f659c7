#pragma once

#include <QByteArray>

class QString;

namespace zorv::test {

// The SHA-256 of a made certificate (certificatePath(name + ".pem")), as a pin holds it.
QByteArray pinOf(const QString& name);

// The rows every pinned connection to a device must meet, for a Qt Test table: "served" (the
// made certificate the peer shows), "pinned", "pinnedTo" (the made certificate pinned, or
// empty), "expected" ("status 200", or the failure's code and message as "code: message")
// and "refused" (the device is not let in and hears nothing).
void addPinRows();

} // namespace zorv::test
