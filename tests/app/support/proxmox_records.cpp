#include "support/proxmox_records.h"

#include "support/program_rig.h"

namespace proxmoxRecords {

zorv::core::OwnKvm guest(const zorv::test::ProxmoxFake& fake, const QString& lead, int index, const QString& name,
                         const QString& node, qint64 vmid, const QString& tokenId)
{
    zorv::core::OwnKvm record = ProgramRig::device(lead + QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0')), name,
                                                   QStringLiteral("proxmox"), fake.url(), fake.pin());
    record.node = node;
    record.vmid = vmid;
    record.user = tokenId;
    return record;
}

} // namespace proxmoxRecords
