#include "core/store/own_kvm.h"

#include "core/rules/certificate_text.h"
#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/rules/proxmox_rules.h"
#include "core/rules/redfish_paths.h"
#include "core/rules/vnc_address.h"
#include "core/rules/watch_minutes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace zorv::core {

namespace {

constexpr double lowestVmid = 100;
constexpr double highestVmid = 999999999;

bool isRecordId(const QString& id)
{
    static const QRegularExpression shape(QStringLiteral("\\A[0-9a-f]{8}\\z"));
    return shape.match(id).hasMatch();
}

bool isVmid(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::floor(number) && number >= lowestVmid && number <= highestVmid;
}

// The address is taken only when it is already in the normal form its family's rule gives.
bool isNormalAddress(const QString& address, const QString& kind)
{
    if (kind == QLatin1String("vnc")) {
        if (!vnc::isAddress(address))
            return false;
        const base::Result<QString> normal = vnc::parseAddress(address);
        return normal.ok() && normal.value() == address;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()
        || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return false;
    }
    const base::Result<QUrl> normal = parseAddress(address);
    return normal.ok() && normal.value().toString(QUrl::FullyEncoded) == address;
}

// A watch's minutes: whole numbers only; anything else is off.
int watchMinutes(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number))
        return 0;
    if (number <= 0)
        return 0;
    return clampWatchMinutes(number > 1e9 ? std::int64_t(1e9) : std::int64_t(number));
}

bool isBootDevices(const QJsonValue& value)
{
    if (!value.isString() || value.toString().isEmpty())
        return false;
    const QJsonObject settings{{QStringLiteral("boot"), QJsonValue(QStringLiteral("order=") + value.toString())}};
    return proxmox::bootOrder(settings).has_value();
}

std::optional<BootOrderWas> readBootOrderWas(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue order = object.value(QLatin1String("order"));
    const QJsonValue written = object.value(QLatin1String("written"));
    const QJsonValue vmid = object.value(QLatin1String("vmid"));
    const QJsonValue machine = object.value(QLatin1String("machine"));
    // The guest's machine may not be known yet when the order is kept, so an empty one reads;
    // refusing it would leave the whole KVM off the wall at the next start.
    if (!isBootDevices(order) || !isBootDevices(written) || !isVmid(vmid) || !machine.isString()
        || (!machine.toString().isEmpty() && !isDeviceNumber(machine.toString()))) {
        return std::nullopt;
    }
    return BootOrderWas{order.toString(), written.toString(), std::int64_t(vmid.toDouble()), machine.toString()};
}

ServerPlace readServerPlace(const QJsonValue& value)
{
    const QJsonValue place = value.toObject().value(QLatin1String("place"));
    const QJsonValue several = value.toObject().value(QLatin1String("among_several"));
    if (value.isObject() && place.isString() && !place.toString().isEmpty()
        && redfish::pathOf(place) == place.toString() && several.isBool()) {
        return {place.toString(), several.toBool()};
    }
    return {QString(), true};
}

// Everything after the id: the record, or nothing when this version does not read it.
std::optional<OwnKvm> readRecord(const QJsonObject& object, const QString& id)
{
    const QJsonValue kindValue = object.value(QLatin1String("kind"));
    if (!kindValue.isString() || !isKnownKind(kindValue.toString()))
        return std::nullopt;
    OwnKvm kvm;
    kvm.id = id;
    kvm.kind = kindValue.toString();

    kvm.address = object.value(QLatin1String("address")).toString();
    if (!isNormalAddress(kvm.address, kvm.kind))
        return std::nullopt;

    kvm.name = object.value(QLatin1String("name")).toString().left(80);
    kvm.group = object.value(QLatin1String("group")).toString().left(40);
    const QString user = object.value(QLatin1String("user")).toString().left(64);
    if (!user.isEmpty())
        kvm.user = user;

    kvm.known_by_certificate = object.value(QLatin1String("known_by_certificate")).toBool(false);
    kvm.certificate = QByteArray::fromHex(object.value(QLatin1String("certificate")).toString().toLatin1());
    kvm.asked = object.value(QLatin1String("asked")).toBool(false);

    const QString number = object.value(QLatin1String("number")).toString();
    if (isDeviceNumber(number))
        kvm.number = number;

    const QJsonValue machine = object.value(QLatin1String("machine"));
    if (!machine.isUndefined()) {
        if (!machine.isString() || (!machine.toString().isEmpty() && !isDeviceNumber(machine.toString())))
            return std::nullopt;
        kvm.machine = machine.toString();
    }

    if (kvm.kind == QLatin1String("redfish") && object.contains(QLatin1String("server_place")))
        kvm.server_place = readServerPlace(object.value(QLatin1String("server_place")));

    kvm.kept_beside_twin = object.value(QLatin1String("kept_beside_twin")).toBool(false);
    kvm.no_signal_minutes = watchMinutes(object.value(QLatin1String("no_signal_minutes")));
    kvm.unchanged_minutes = watchMinutes(object.value(QLatin1String("unchanged_minutes")));

    if (kvm.kind == QLatin1String("proxmox")) {
        const QJsonValue node = object.value(QLatin1String("node"));
        const QJsonValue vmid = object.value(QLatin1String("vmid"));
        if (!node.isString() || !proxmox::isNodeName(node.toString()) || !isVmid(vmid)
            || !kvm.address.startsWith(QLatin1String("https://"))) {
            return std::nullopt;
        }
        kvm.node = node.toString();
        kvm.vmid = std::int64_t(vmid.toDouble());
        if (object.contains(QLatin1String("boot_order_was"))) {
            kvm.boot_order_was = readBootOrderWas(object.value(QLatin1String("boot_order_was")));
            if (!kvm.boot_order_was)
                return std::nullopt;
        }
    }
    return kvm;
}

} // namespace

bool OwnKvm::inTheClear() const
{
    const QString scheme = QUrl(address).scheme();
    return scheme != QLatin1String("https") && scheme != QLatin1String("vncs");
}

bool isKnownKind(const QString& kind)
{
    return kind == QLatin1String("kvmd") || kind == QLatin1String("jetkvm") || kind == QLatin1String("redfish")
        || kind == QLatin1String("vnc") || kind == QLatin1String("proxmox");
}

KvmRead kvmFromJson(const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    const QString id = object.value(QLatin1String("id")).toString();
    if (!isRecordId(id))
        return {};
    std::optional<OwnKvm> kvm = readRecord(object, id);
    if (kvm)
        return {std::move(kvm), false};
    const qsizetype written = QJsonDocument(object).toJson(QJsonDocument::Compact).size();
    return {std::nullopt, written <= kvmKeepLimit};
}

QJsonObject kvmToJson(const OwnKvm& kvm)
{
    QJsonObject object{
        {QStringLiteral("id"), kvm.id},
        {QStringLiteral("kind"), kvm.kind},
        {QStringLiteral("name"), kvm.name},
        {QStringLiteral("address"), kvm.address},
        {QStringLiteral("user"), kvm.user},
        {QStringLiteral("group"), kvm.group},
        {QStringLiteral("known_by_certificate"), kvm.known_by_certificate},
        {QStringLiteral("asked"), kvm.asked},
        {QStringLiteral("certificate"), QString::fromLatin1(kvm.certificate.toHex())},
        {QStringLiteral("number"), kvm.number},
        {QStringLiteral("machine"), kvm.machine},
    };
    if (kvm.no_signal_minutes > 0)
        object.insert(QStringLiteral("no_signal_minutes"), kvm.no_signal_minutes);
    if (kvm.unchanged_minutes > 0)
        object.insert(QStringLiteral("unchanged_minutes"), kvm.unchanged_minutes);
    if (kvm.kind == QLatin1String("redfish") && (!kvm.server_place.place.isEmpty() || kvm.server_place.among_several)) {
        object.insert(QStringLiteral("server_place"),
            QJsonObject{{QStringLiteral("place"), kvm.server_place.place},
                {QStringLiteral("among_several"), kvm.server_place.among_several}});
    }
    if (kvm.kind == QLatin1String("proxmox")) {
        object.insert(QStringLiteral("node"), kvm.node);
        object.insert(QStringLiteral("vmid"), qint64(kvm.vmid));
        if (kvm.boot_order_was) {
            const BootOrderWas& was = *kvm.boot_order_was;
            object.insert(QStringLiteral("boot_order_was"),
                QJsonObject{{QStringLiteral("order"), was.order}, {QStringLiteral("written"), was.written},
                    {QStringLiteral("vmid"), qint64(was.vmid)}, {QStringLiteral("machine"), was.machine}});
        }
    }
    return object;
}

} // namespace zorv::core
