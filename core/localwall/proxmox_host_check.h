#pragma once

#include "base/error.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class DeviceAsker;

// Whether a Proxmox VE host answers at an HTTPS address where a KVM was looked for and a web
// server answered: one question, its API's version asked without a token, on connections held to
// the certificate the probe was shown there. A Proxmox host refuses it with 401 and asks no
// sign-in of its own. The answer comes once, on a later turn, and never once this is destroyed.
// GUI thread only.
class ProxmoxHostCheck : public QObject {
    Q_OBJECT
public:
    ProxmoxHostCheck(const QUrl& address, const QByteArray& certificate, int limitMs, QObject* parent = nullptr);
    ~ProxmoxHostCheck() override;

    void ask(std::function<void(bool isProxmox)> answer);

private:
    std::unique_ptr<DeviceAsker> asker;
    int limit;
};

// "proxmox_host": a Proxmox VE host answers where a KVM's address was typed; its guests are added
// as virtual machines on Proxmox VE, at the address the refusal carries.
base::Error proxmoxHostError(const QUrl& address);
std::optional<QUrl> proxmoxAddressFromRefusal(const base::Error& error);

} // namespace zorv::core
