#pragma once

#include "base/error.h"
#include "core/drivers/proxmox/proxmox_readers.h"
#include "core/wall/wall_records.h"

#include <QString>

// What a guest's card shows, made from what Proxmox says of it. Pure functions.
namespace zorv::core::proxmox {

// The card of a guest whose status was read: its run state, "VM <vmid> on <node>", the Proxmox
// version, its virtual processors and memory. A stopped guest refuses a reset, so that no menu
// offers it.
Status statusOf(const GuestState& state, qint64 vmid, const QString& node, const QString& version);
// Why a stopped guest takes no reset.
base::Error nothingToReset();
// The card of a guest that could not be looked at.
Status failedStatus(const base::Error& error);
// What a live picture asked for after its guest's driver was let go answers: the machine is
// no longer on the wall (not that the guest is stopped, which nobody has seen).
base::Error goneFromWall();

} // namespace zorv::core::proxmox
