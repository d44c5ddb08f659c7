#pragma once

#include "core/drivers/kvmd/kvmd_device.h"

#include <QPointer>

namespace zorv::core {

// One login request, shared between the device and the request's callback: the login's
// outcome reaches the pacing even when the device went meanwhile.
struct KvmdDevice::SignInOut {
    QPointer<KvmdDevice> device;
    QPointer<DeviceAsker> asker;
    std::shared_ptr<SignInPacing> pacing;
    SignInPacing::Key key;
    SignInPacing::Paces bases;
    SignInPacing::Try ticket;
    QUrl address; // for the redirect check
    QString user; // for the user name's form
};

} // namespace zorv::core
