#pragma once

#include "base/result.h"

#include <QString>

#include <memory>

namespace zorv::base {
class WipedText;
}

namespace zorv::core {

class OwnDevice;
struct OwnKvm;
struct DriverPaces;
struct KvmdKept;
struct JetKvmKept;

// Which driver a record's kind gets; every kind but the four others ("kvmd", an unknown or an
// empty kind) gets the kvmd driver.
enum class DriverFamily { Kvmd, JetKvm, Redfish, Proxmox, Vnc };
DriverFamily driverFamilyOf(const QString& kind);

// What a held device keeps for its drivers for its whole life, made on first use and handed
// to every driver made anew for it.
struct DriverKept {
    std::shared_ptr<KvmdKept> kvmd;
    std::shared_ptr<JetKvmKept> jetKvm;
};

// The driver of one KVM record: it takes the parts of the record it needs, the password (empty
// when none), its family's part of the paces, and no parent. The caller owns it. A family whose
// driver this copy does not hold is refused with "invalid".
base::Result<std::unique_ptr<OwnDevice>> makeDriver(const OwnKvm& record, const base::WipedText& password,
    const DriverPaces& paces, DriverKept& kept);

} // namespace zorv::core
