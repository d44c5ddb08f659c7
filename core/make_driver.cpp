#include "core/make_driver.h"

#include "core/driver_paces.h"
#include "core/own_device.h"
#include "core/own_kvm.h"

namespace zorv::core {

DriverFamily driverFamilyOf(const QString& kind)
{
    if (kind == QLatin1String("jetkvm"))
        return DriverFamily::JetKvm;
    if (kind == QLatin1String("redfish"))
        return DriverFamily::Redfish;
    if (kind == QLatin1String("proxmox"))
        return DriverFamily::Proxmox;
    if (kind == QLatin1String("vnc"))
        return DriverFamily::Vnc;
    return DriverFamily::Kvmd;
}

base::Result<std::unique_ptr<OwnDevice>> makeDriver(const OwnKvm& record, const base::WipedText& password,
    const DriverPaces& paces, DriverKept& kept)
{
    // Each family's case makes its driver here once that driver is part of the program.
    (void)password;
    (void)paces;
    (void)kept;
    switch (driverFamilyOf(record.kind)) {
    case DriverFamily::Kvmd:
    case DriverFamily::JetKvm:
    case DriverFamily::Redfish:
    case DriverFamily::Proxmox:
    case DriverFamily::Vnc:
        break;
    }
    return base::Error("invalid", "This program does not speak to that family of device itself.");
}

} // namespace zorv::core
