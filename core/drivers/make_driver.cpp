#include "core/drivers/make_driver.h"

#include "base/wiped_text.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/drivers/jetkvm/jetkvm_kept.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_kept.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/redfish/redfish_device.h"
#include "core/drivers/vnc/vnc_device.h"
#include "core/store/own_kvm.h"
#include "core/wall/driver_paces.h"
#include "core/wall/own_device.h"

#include <QUrl>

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
    switch (driverFamilyOf(record.kind)) {
    case DriverFamily::Kvmd: {
        if (!kept.kvmd)
            kept.kvmd = std::make_shared<KvmdKept>();
        const KvmdDevice::WayIn way{QUrl(record.address), record.user, record.known_by_certificate,
            record.certificate};
        // The device takes its own wiped copy and wipes this one.
        QString text = password.view().toString();
        auto device = std::make_unique<KvmdDevice>(way, std::move(text), paces.kvmd);
        device->takeSwitchKeyHolder(kept.kvmd);
        return std::unique_ptr<OwnDevice>(std::move(device));
    }
    case DriverFamily::Vnc: {
        VncDevice::Where where{record.address, record.known_by_certificate, record.certificate};
        // The device takes its own wiped copy; this one goes with the scope.
        QString text = password.view().toString();
        auto device = std::make_unique<VncDevice>(std::move(where), text, paces.vnc);
        base::WipedText wiped(text);
        return std::unique_ptr<OwnDevice>(std::move(device));
    }
    case DriverFamily::JetKvm: {
        if (!kept.jetKvm)
            kept.jetKvm = std::make_shared<JetKvmKept>();
        const JetKvmDevice::Where where{QUrl(record.address), record.known_by_certificate, record.certificate,
            record.number};
        // The device takes its own wiped copy and wipes this one.
        QString text = password.view().toString();
        return std::unique_ptr<OwnDevice>(
            std::make_unique<JetKvmDevice>(where, std::move(text), paces.jetKvm, kept.jetKvm));
    }
    case DriverFamily::Redfish: {
        RedfishDevice::Where where{QUrl(record.address), record.user, record.known_by_certificate, record.certificate,
                                   record.machine, record.server_place.place, record.server_place.among_several};
        // The device takes its own wiped copy; this one goes with the scope.
        QString text = password.view().toString();
        auto device = std::make_unique<RedfishDevice>(std::move(where), text, paces.redfish);
        base::WipedText wiped(text);
        return std::unique_ptr<OwnDevice>(std::move(device));
    }
    case DriverFamily::Proxmox: {
        ProxmoxDevice::Guest guest{QUrl(record.address), record.node, record.vmid, record.user,
                                   record.known_by_certificate, record.certificate, record.machine,
                                   record.boot_order_was};
        // The device takes the characters of this copy and wipes it.
        QString text = password.view().toString();
        return std::unique_ptr<OwnDevice>(std::make_unique<ProxmoxDevice>(guest, text, paces.proxmox));
    }
    }
    return base::Error("invalid", "This program does not speak to that family of device itself.");
}

} // namespace zorv::core
