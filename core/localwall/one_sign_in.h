#pragma once

#include "base/result.h"
#include "core/wall/kvm_probe.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zorv::core {

class JetKvmDevice;
class KvmdDevice;
class ProxmoxDevice;
class RedfishDevice;
class VncServerSignIn;
struct DriverPaces;

// Signs in once to a device of a given family and says what answers there, without putting
// the device on the wall: the adding and editing flows make one after the address was probed,
// call identify once and delete it. It makes exactly one sign-in of that family (the kvmd,
// JetKVM and Redfish drivers themselves; the single sign-in of a VNC server; a Proxmox guest's
// driver made for the sign-in alone), bound like the
// wall's own drivers by the sign-in pacing (one sign-in per device at a time). GUI thread only.
class OneSignIn : public QObject {
    Q_OBJECT
public:
    // The sign-in details; the adding flow leaves all but the first four empty.
    struct Details {
        QUrl address;
        QString user; // a Proxmox API token's id
        bool knownByCertificate = false;
        QByteArray certificate; // SHA-256 of the pinned certificate
        QString number;         // the device's own number as kept for the KVM
        QString node;           // Proxmox
        qint64 vmid = 0;        // Proxmox
        QString place;          // where a controller's server was found
        bool amongSeveral = false;
    };
    // What one sign-in learned.
    struct Said {
        QString firstText;  // the device's model, as a rule
        QString secondText; // its software version
        QString name;       // the name the device gives itself
        std::optional<QString> number;
        QString machine;
        QString place;
        bool amongSeveral = false;
    };
    using TwinCheck = std::function<std::optional<base::Error>(const QUrl&, const KvmProbe::Found&)>;

    // The kind is one of "kvmd", "jetkvm", "redfish", "vnc", "proxmox", compared exactly. The
    // password is wiped once the driver has it. A kind this copy has no driver for is refused.
    static base::Result<std::unique_ptr<OneSignIn>> make(const QString& kind, const Details& details, QString password,
        const DriverPaces& paces, TwinCheck twinCheck);
    // Before a sign-in with a newly typed password: forgets the wrong-password counts and waits
    // kept for this address, user and password.
    static void forgetPacing(const QString& kind, const Details& details, const QString& password,
        const DriverPaces& paces);

    ~OneSignIn() override;

    // Signs in once and answers once, later.
    void identify(std::function<void(base::Result<Said>)> answer);

Q_SIGNALS:
    // The sign-in waits for another sign-in of the same device.
    void waitsForAnotherSignIn();

private:
    OneSignIn(const QString& kind, const Details& details);

    QString kind;
    Details details;
    std::unique_ptr<KvmdDevice> kvmd;
    std::unique_ptr<JetKvmDevice> jetKvm;
    std::unique_ptr<RedfishDevice> redfish;
    std::unique_ptr<VncServerSignIn> vnc;
    std::unique_ptr<ProxmoxDevice> proxmox;
};

} // namespace zorv::core
