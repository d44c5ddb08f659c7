#include "core/localwall/device_index.h"

#include "core/rules/names.h"

namespace zorv::core {

namespace {

template <typename K>
void enter(QHash<K, QString>& hash, const K& key, const QString& label)
{
    if (!hash.contains(key))
        hash.insert(key, label);
}

bool pinnedWithout(const OwnKvm& record, QStringView a, QStringView b)
{
    return record.known_by_certificate && record.kind != a && record.kind != b;
}

} // namespace

DeviceIndex::DeviceIndex(bool countsTwins)
    : countsTwins(countsTwins)
{
}

bool DeviceIndex::isTwin(const OwnKvm& record)
{
    return record.kept_beside_twin
        && (record.kind == u"kvmd" || record.kind == u"jetkvm" || record.kind == u"vnc");
}

DeviceIndex DeviceIndex::of(const QList<OwnKvm>& records)
{
    DeviceIndex index(true);
    for (const OwnKvm& record : records)
        index.add(record, kvmLabel(record.name, record.address));
    return index;
}

void DeviceIndex::add(const OwnKvm& record, const QString& label)
{
    const KvmPlace place = placeOf(record);
    places[place.host].append({place, label});
    if (pinnedWithout(record, u"redfish", u"proxmox")) {
        if (record.kind != u"vnc")
            enter(kvmCertificates, record.certificate, label);
        if (countsTwins || !isTwin(record))
            enter(record.kind == u"vnc" ? vncCertificates : otherCertificates, record.certificate, label);
    }
    if (!record.number.isEmpty() && !isTwin(record))
        enter(numbers, record.number, label);
    if (record.kind == u"proxmox" && !record.machine.isEmpty())
        enter(machines, record.machine, label);
}

std::optional<QString> DeviceIndex::atPlace(const OwnKvm& record) const
{
    const KvmPlace place = placeOf(record);
    for (const auto& [other, label] : places.value(place.host)) {
        if (samePlace(other, place))
            return label;
    }
    return std::nullopt;
}

std::optional<DeviceIndex::Same> DeviceIndex::sameDevice(const OwnKvm& record) const
{
    if (record.kind == u"proxmox") {
        if (!record.machine.isEmpty() && machines.contains(record.machine))
            return Same{machines.value(record.machine), false, false};
        return std::nullopt;
    }
    if (pinnedWithout(record, u"redfish", u"vnc") && kvmCertificates.contains(record.certificate))
        return Same{kvmCertificates.value(record.certificate), false, false};
    if (pinnedWithout(record, u"redfish", u"redfish") && !isTwin(record)) {
        if (vncCertificates.contains(record.certificate))
            return Same{vncCertificates.value(record.certificate), false, true};
        if (record.kind == u"vnc" && otherCertificates.contains(record.certificate))
            return Same{otherCertificates.value(record.certificate), false, true};
    }
    if (!record.number.isEmpty() && !isTwin(record) && numbers.contains(record.number))
        return Same{numbers.value(record.number), true, false};
    return std::nullopt;
}

QString kvmLabel(const QString& name, const QString& address)
{
    const QString quoted = quotedName(name);
    if (quoted.isEmpty())
        return address;
    return QStringLiteral("%1 at %2").arg(quoted, address);
}

std::optional<Refusal> onTheWall(const DeviceIndex& wall, const OwnKvm& record)
{
    if (const std::optional<QString> label = wall.atPlace(record))
        return Refusal{QStringLiteral("duplicate"), QStringLiteral("it is on the wall already (%1).").arg(*label), false};
    const std::optional<DeviceIndex::Same> same = wall.sameDevice(record);
    if (!same)
        return std::nullopt;
    QString message;
    if (same->says) {
        message = QStringLiteral("it says it is the same device as one that is on the wall already at another address "
                                 "(%1): the file names the certificate that one is known by. Where they are two VNC "
                                 "servers behind one certificate, the file of a wall that keeps both says so.");
    } else if (same->byNumber) {
        message = QStringLiteral("it says it is the same device as one that is on the wall already at another address "
                                 "(%1): the file names the number that one gives for itself.");
    } else {
        message = QStringLiteral("it is the same device as one that is on the wall already at another address (%1): the "
                                 "file names the certificate that one is known by.");
    }
    return Refusal{QStringLiteral("same_device"), message.arg(same->label), same->byNumber || same->says};
}

} // namespace zorv::core
