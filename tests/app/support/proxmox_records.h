#pragma once

#include "core/store/own_kvm.h"
#include "core/support/proxmox_fake.h"

#include <QString>

// Proxmox guests on a whole-program test's wall, on the fake Proxmox host: the record of a guest
// as the add box saves it, and a second user's API token the fake is told to take beside its own.
namespace proxmoxRecords {

inline const QString otherToken = QStringLiteral("night@pve!watch");
inline const QString otherSecret = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// The guest vmid on that node under that token's ID, held to the fake's certificate; its id is
// `lead` followed by the index in three digits.
zorv::core::OwnKvm guest(const zorv::test::ProxmoxFake& fake, const QString& lead, int index, const QString& name,
                         const QString& node, qint64 vmid, const QString& tokenId);

} // namespace proxmoxRecords
