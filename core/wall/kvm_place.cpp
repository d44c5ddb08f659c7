#include "core/rules/kvm_address.h"

#include "core/rules/names.h"
#include "core/rules/vnc_address.h"
#include "core/store/own_kvm.h"

namespace zorv::core {

QString authorityOf(const OwnKvm& record)
{
    return QUrl(record.address, QUrl::TolerantMode).authority(QUrl::FullyEncoded);
}

QString kvmCalled(const OwnKvm& record)
{
    const QString authority = authorityOf(record);
    const QString quoted = quotedName(record.name);
    if (quoted.isEmpty() || record.name == authority)
        return authority;
    return quoted;
}

KvmPlace placeOf(const OwnKvm& record)
{
    const QUrl url(record.address, QUrl::TolerantMode);
    KvmPlace place;
    place.host = url.host(QUrl::FullyDecoded);
    if (vnc::isAddress(record.address)) {
        place.vncAddress = record.address;
        return place;
    }
    place.explicitPort = url.port();
    if (place.explicitPort != -1)
        place.effectivePort = place.explicitPort;
    else
        place.effectivePort = url.scheme() == QLatin1String("http") ? 80 : 443;
    if (record.kind == QLatin1String("proxmox"))
        place.vmid = record.vmid;
    return place;
}

bool samePlace(const KvmPlace& a, const KvmPlace& b)
{
    if (!a.vncAddress.isEmpty() || !b.vncAddress.isEmpty())
        return a.vncAddress == b.vncAddress;
    if (a.host != b.host || a.vmid != b.vmid)
        return false;
    const bool neitherWritten = a.explicitPort == -1 && b.explicitPort == -1;
    return neitherWritten || a.effectivePort == b.effectivePort;
}

bool atSamePlace(const OwnKvm& a, const OwnKvm& b)
{
    return samePlace(placeOf(a), placeOf(b));
}

} // namespace zorv::core
