#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class QJsonObject;
class QJsonValue;

namespace zorv::core {

// Which server of a Redfish controller a card shows.
struct ServerPlace {
    QString place;              // the Redfish path of the server's resource
    bool among_several = false; // the controller manages more than one server

    friend bool operator==(const ServerPlace&, const ServerPlace&) = default;
};

// A Proxmox guest's boot order from before the program changed it, so it can be put back.
struct BootOrderWas {
    QString order;       // the devices before the change, as written after "order="
    QString written;     // the devices the program wrote, same form
    std::int64_t vmid = 0;
    QString machine;     // that guest's machine number (device-number form)

    friend bool operator==(const BootOrderWas&, const BootOrderWas&) = default;
};

// One KVM of this PC's wall as the settings keep it.
struct OwnKvm {
    QString id;      // 8 lower-case hex digits
    QString name;    // at most 80 characters
    QString address; // normal form: http(s) URL, or vnc(s) address for "vnc"
    QString user = QStringLiteral("admin");
    QString group;
    QString kind = QStringLiteral("kvmd");
    bool known_by_certificate = false;
    QByteArray certificate; // SHA-256 digest of the pinned certificate, raw bytes
    bool asked = true;
    QString number;
    bool kept_beside_twin = false;
    QString machine;
    ServerPlace server_place;
    int no_signal_minutes = 0;  // 0 to 1440, 0 = off
    int unchanged_minutes = 0;  // 0 to 1440, 0 = off
    QString node;               // Proxmox only
    std::int64_t vmid = 0;      // Proxmox only
    std::optional<BootOrderWas> boot_order_was; // Proxmox only

    // True unless the address's scheme is exactly "https" or "vncs".
    bool inTheClear() const;

    friend bool operator==(const OwnKvm&, const OwnKvm&) = default;
};

// What reading one "kvms" element gave. Exactly one of: a record (kvm set); an element of
// a real record that this version does not read but keeps as written (keepWritten); or
// nothing (the element is dropped).
struct KvmRead {
    std::optional<OwnKvm> kvm;
    bool keepWritten = false;
};

// The largest compact JSON text of an element that is kept as written.
inline constexpr int kvmKeepLimit = 65536;

KvmRead kvmFromJson(const QJsonValue& element);
QJsonObject kvmToJson(const OwnKvm& kvm);

// Exactly one of "kvmd", "jetkvm", "redfish", "vnc", "proxmox".
bool isKnownKind(const QString& kind);

} // namespace zorv::core
