#pragma once

#include "base/error.h"
#include "core/drivers/proxmox/proxmox_device.h"

#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace zorv::core {

// One power press of the guest under way, answered once.
struct ProxmoxDevice::Pressing {
    QString word;    // "power_on", "power_off", "atx_power", "atx_power_long", "atx_reset"
    QString command; // "start", "shutdown", "stop", "reset" once decided
    qint64 startedAt = 0;
    std::function<std::optional<base::Error>(const QJsonValue&)> check;
    std::optional<base::Error> refusal;
    std::optional<quint64> generation; // the sign-in the guest's settings were read under
    bool paused = false; // the guest was read paused (running, its QEMU held)
    bool sent = false;
    QString upid;
    bool highAvailability = false;
    std::optional<QString> taskStatus; // "running", "OK" or the task's failure
    qint64 taskEndedAt = 0;
    bool stateRead = false;
    PressAnswer answer;
};

namespace proxmox {

base::Error failure(const char* code, const QString& message);

} // namespace proxmox

} // namespace zorv::core
