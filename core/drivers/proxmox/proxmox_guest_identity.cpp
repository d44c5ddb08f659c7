#include "core/drivers/proxmox/proxmox_guest_identity.h"

#include <QtGlobal>

namespace zorv::core::proxmox {

namespace {

base::Error noUuid()
{
    return base::Error("another_machine",
                       "The virtual machine with this guest's number on its Proxmox gives no SMBIOS UUID, and the guest this "
                       "tile was added for did. Nothing is done to it: no power button, no key, no console. If it is this "
                       "tile's guest now, edit the tile and type its token's secret.");
}

base::Error anotherUuid()
{
    return base::Error("another_machine",
                       "Another virtual machine has this guest's number on its Proxmox now: it gives another SMBIOS UUID "
                       "than the guest this tile was added for (Proxmox gives a new virtual machine the number of one that "
                       "was deleted). Nothing is done to it: no power button, no key, no console. If it is this tile's "
                       "guest now, edit the tile and type its token's secret.");
}

} // namespace

GuestIdentity::Seen GuestIdentity::saw(const QString& machineRead, qint64 now)
{
    checkedAt = now;
    ++checks;
    if (machineRead.isEmpty())
        return kept.isEmpty() ? Seen{} : keptAway(noUuid());
    if (kept.isEmpty()) {
        kept = machineRead;
        qInfo("Zorv: a Proxmox guest is known by the number it gives for itself from now on");
        return Seen{std::nullopt, true, false};
    }
    if (machineRead != kept)
        return keptAway(anotherUuid());
    if (!held)
        return Seen{};
    qInfo("Zorv: the Proxmox guest a card was added for has its number again");
    held.reset();
    return Seen{std::nullopt, false, true};
}

GuestIdentity::Seen GuestIdentity::keptAway(base::Error failure)
{
    const bool arises = !held || held->message != failure.message;
    if (arises)
        qWarning("Zorv: another virtual machine has a Proxmox guest's number now: nothing is sent to it");
    held = failure;
    return Seen{std::move(failure), false, arises};
}

} // namespace zorv::core::proxmox
