#pragma once

#include "core/net/device_asker.h"
#include "core/wall/driver_paces.h"

namespace zorv::core {

// Deletes a Redfish session on its controller, under the application object, so that it goes
// on after its device is gone; the asker goes with the answer, which nobody waits for.
void sendSessionBack(const DeviceAsker::Where& where, const RedfishPace& paces, const QString& path,
                     const QByteArray& token);

} // namespace zorv::core
