#pragma once

#include "base/result.h"

#include <QString>
#include <QUrl>

#include <cstdint>

namespace zorv::core {

struct OwnKvm;

// A typed KVM address in the program's normal form: scheme http or https (https when none is
// typed), the host in lower case (an IPv6 host in its shortest printed form), and the port
// only when it is not the scheme's default; path, query and fragment are dropped. A VNC
// server's address is read by vnc::parseAddress instead. Refusals are "invalid".
base::Result<QUrl> parseAddress(const QString& typed);

// The authority (host and port, fully encoded) of the record's address read tolerantly.
QString authorityOf(const OwnKvm& record);

// What a message calls a KVM: its quoted name, or its authority when the name has no quoted
// form or is exactly that authority.
QString kvmCalled(const OwnKvm& record);

// Where a KVM record points, for telling two records apart.
struct KvmPlace {
    QString host;           // fully decoded, an IPv6 host without brackets
    int explicitPort = -1;  // the port written in the address, -1 when none
    int effectivePort = 0;  // the port used: written, else 80 for "http" and 443 otherwise; 0 for VNC
    QString vncAddress;     // the whole stored address of a VNC server, else empty
    std::int64_t vmid = 0;  // the guest number of a Proxmox record, else 0

    friend bool operator==(const KvmPlace&, const KvmPlace&) = default;
};

KvmPlace placeOf(const OwnKvm& record);
// VNC places by their whole address; others by host and guest number, and by port only when
// a port is written on either side ("http://host" and "https://host" are one place).
bool samePlace(const KvmPlace& a, const KvmPlace& b);
bool atSamePlace(const OwnKvm& a, const OwnKvm& b);

} // namespace zorv::core
