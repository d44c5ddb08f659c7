#include "core/localwall/kvm_list_rules.h"

#include "core/rules/kvm_address.h"
#include "core/rules/vnc_address.h"
#include "core/secrets/random_bytes.h"
#include "core/store/own_kvm.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

namespace zorv::core {

namespace {

bool isServerKind(const QString& kind)
{
    return kind == QLatin1String("redfish") || kind == QLatin1String("proxmox");
}

bool pinnedAlike(const OwnKvm& a, const OwnKvm& b)
{
    return a.known_by_certificate && b.known_by_certificate && a.certificate == b.certificate;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("LocalWall", text);
}

} // namespace

std::optional<base::Error> checkAddressForm(const QString& address)
{
    const base::Result<QUrl> read = parseAddress(address);
    if (!read)
        return read.error();
    if (read->toString(QUrl::FullyEncoded) != address)
        return base::Error("invalid", "This address is not written the way the wall keeps one");
    return std::nullopt;
}

std::optional<base::Error> checkKvmAddress(const OwnKvm& record)
{
    if (record.kind == QLatin1String("vnc")) {
        if (!vnc::isAddress(record.address))
            return base::Error("invalid", "Not the address of a VNC server");
        const base::Result<QString> read = vnc::parseAddress(record.address);
        if (!read)
            return base::Error("invalid", "Not the address of a VNC server");
        if (*read != record.address)
            return base::Error("invalid", "This address is not written the way the wall keeps one");
        return std::nullopt;
    }
    if (vnc::isAddress(record.address))
        return base::Error("invalid", "A KVM's address is no VNC server's");
    return checkAddressForm(record.address);
}

bool isEncryptedAddress(const OwnKvm& record)
{
    return record.address.startsWith(QLatin1String("https://")) || record.address.startsWith(QLatin1String("vncs://"));
}

QString newKvmId(const QList<OwnKvm>& records, const QJsonArray& kept)
{
    QSet<QString> taken;
    for (const OwnKvm& record : records)
        taken.insert(record.id);
    for (const QJsonValue& entry : kept)
        taken.insert(entry.toObject().value(QLatin1String("id")).toString());
    for (;;) {
        quint32 bits = 0;
        if (!randomBytes(&bits, sizeof bits))
            bits = QRandomGenerator::system()->generate();
        const QString id = QStringLiteral("%1").arg(bits, 8, 16, QLatin1Char('0'));
        if (!taken.contains(id))
            return id;
    }
}

bool keptBesideTwin(const OwnKvm& record)
{
    return record.kept_beside_twin && !isServerKind(record.kind);
}

bool sameKvmCertificate(const OwnKvm& a, const OwnKvm& b)
{
    const auto other = [](const QString& kind) { return isServerKind(kind) || kind == QLatin1String("vnc"); };
    return pinnedAlike(a, b) && !other(a.kind) && !other(b.kind);
}

bool vncCertificateTwin(const OwnKvm& a, const OwnKvm& b)
{
    return pinnedAlike(a, b) && !isServerKind(a.kind) && !isServerKind(b.kind)
        && (a.kind == QLatin1String("vnc") || b.kind == QLatin1String("vnc"));
}

std::optional<OwnKvm> findSameDevice(const QList<OwnKvm>& list, const OwnKvm& record)
{
    for (const OwnKvm& other : list) {
        if (sameKvmCertificate(other, record))
            return other;
    }
    if (record.kind == QLatin1String("proxmox")) {
        if (record.machine.isEmpty())
            return std::nullopt;
        for (const OwnKvm& other : list) {
            if (other.kind == QLatin1String("proxmox") && other.machine == record.machine)
                return other;
        }
        return std::nullopt;
    }
    if (keptBesideTwin(record))
        return std::nullopt;
    for (const OwnKvm& other : list) {
        if (!keptBesideTwin(other) && vncCertificateTwin(other, record))
            return other;
    }
    if (record.number.isEmpty())
        return std::nullopt;
    for (const OwnKvm& other : list) {
        if (!keptBesideTwin(other) && other.number == record.number)
            return other;
    }
    return std::nullopt;
}

std::optional<OwnKvm> findAnySameDevice(const QList<OwnKvm>& list, const OwnKvm& record)
{
    if (std::optional<OwnKvm> found = findSameDevice(list, record))
        return found;
    if (keptBesideTwin(record))
        return std::nullopt;
    for (const OwnKvm& other : list) {
        if (vncCertificateTwin(other, record))
            return other;
    }
    return std::nullopt;
}

std::optional<OwnKvm> certificateTwin(const QList<OwnKvm>& list, const QString& id, const QByteArray& certificate)
{
    if (certificate.isEmpty())
        return std::nullopt;
    for (const OwnKvm& other : list) {
        if (other.id != id && other.known_by_certificate && other.certificate == certificate && !isServerKind(other.kind))
            return other;
    }
    return std::nullopt;
}

std::optional<OwnKvm> sameCertificateTwin(const QList<OwnKvm>& list, const OwnKvm& record)
{
    for (const OwnKvm& other : list) {
        if (sameKvmCertificate(other, record) || vncCertificateTwin(other, record))
            return other;
    }
    return std::nullopt;
}

base::Error sameDeviceError(const OwnKvm& twin, bool surely)
{
    const QString called = kvmCalled(twin);
    const QString authority = authorityOf(twin);
    QString message = (surely ? tr("This is the same device as %1, which is on the wall already")
                              : tr("This says it is the same device as %1, which is on the wall already"))
                          .arg(called);
    if (authority != called)
        message += QStringLiteral(" (") + authority + QLatin1Char(')');
    if (twin.kind == QLatin1String("redfish"))
        message += QStringLiteral(". A server has one card on this PC's wall.");
    else if (twin.kind == QLatin1String("proxmox"))
        message += QStringLiteral(". A guest has one card on this PC's wall.");
    return base::Error(QStringLiteral("same_device"), message);
}

base::Error twinRefusal(const OwnKvm& twin, const OwnKvm& record)
{
    return sameDeviceError(twin, sameKvmCertificate(twin, record));
}

base::Error mayBeTheSameDeviceError(const OwnKvm& twin)
{
    const QString called = kvmCalled(twin);
    const QString authority = authorityOf(twin);
    const QString where = authority == called ? QString() : QStringLiteral(" (") + authority + QLatin1Char(')');
    return base::Error(QStringLiteral("same_device"),
        tr("This may be the same device as %1, which is on the wall already%2: its HTTPS showed the certificate "
           "that one is known by, and no password is sent here while that lasts. If it is that device, one of the "
           "two can go: remove this one or that one. If it is another device, remove this one and add it again, or "
           "turn on HTTPS on the JetKVM and change its address here to https://.")
            .arg(called, where));
}

bool passwordMayFollow(const OwnKvm& next, const OwnKvm& old)
{
    if (next.known_by_certificate != old.known_by_certificate || next.certificate != old.certificate)
        return false;
    if (next.address == old.address)
        return true;
    const auto https = [](const OwnKvm& record) {
        return QUrl(record.address, QUrl::TolerantMode).scheme() == QLatin1String("https");
    };
    return next.kind != QLatin1String("redfish") && old.kind != QLatin1String("redfish") && https(next) && https(old)
        && old.known_by_certificate && old.certificate.size() == 32;
}

namespace {

// Host and port (5900 when none is written) of a VNC server's address.
std::optional<std::pair<QString, int>> vncHostAndPort(const QString& address)
{
    const base::Result<QString> read = vnc::parseAddress(address);
    if (!read)
        return std::nullopt;
    const QUrl url(*read, QUrl::TolerantMode);
    return std::make_pair(url.host(QUrl::FullyDecoded).toLower(), url.port(5900));
}

} // namespace

std::optional<base::Error> notInTheClear(const OwnKvm& old, const OwnKvm& next)
{
    if (vnc::isAddress(old.address) && vnc::isAddress(next.address)) {
        const bool oldTls = old.address.trimmed().startsWith(QLatin1String("vncs"), Qt::CaseInsensitive);
        const bool newTls = next.address.trimmed().startsWith(QLatin1String("vncs"), Qt::CaseInsensitive);
        const auto a = vncHostAndPort(old.address);
        const auto b = vncHostAndPort(next.address);
        if (oldTls && !newTls && a && b && *a == *b) {
            return base::Error("not_in_the_clear",
                "This VNC server is on the wall over TLS (vncs://). It is not changed to vnc:// at the same "
                "address, where what is seen and typed could be read on the way, and its password worked out from "
                "what goes. To use it that way, remove it from the wall and add it again.");
        }
    }
    const QString oldScheme = QUrl(old.address, QUrl::TolerantMode).scheme();
    const QString newScheme = QUrl(next.address, QUrl::TolerantMode).scheme();
    if (oldScheme == QLatin1String("https") && newScheme == QLatin1String("http") && atSamePlace(old, next)) {
        return base::Error("not_in_the_clear",
            "This device is on the wall over HTTPS. It is not changed to plain HTTP at the same address, where its "
            "password would travel unencrypted. To use it that way, remove it from the wall and add it again.");
    }
    return std::nullopt;
}

QString identityOf(const OwnKvm& record)
{
    return isServerKind(record.kind) ? record.machine : record.number;
}

bool sameButLearned(const OwnKvm& a, const OwnKvm& b)
{
    OwnKvm taken = a;
    taken.asked = b.asked;
    taken.machine = b.machine;
    taken.server_place = b.server_place;
    return taken == b;
}

base::Error busyError(const QString& name)
{
    return base::Error(QStringLiteral("busy"),
        QStringLiteral("Something else is being done to %1 at this moment. Wait for it to finish.").arg(name));
}

base::Error notAskedYetError()
{
    return base::Error(QStringLiteral("not_asked_yet"),
        tr("This device has not been asked yet what it is. Nothing is sent to it, and no password goes anywhere, "
           "before what answers at its address has said that it is a KVM."));
}

base::Error connectingError()
{
    return base::Error("no_stream", "Connecting to the KVM");
}

base::Error unknownDeviceError()
{
    return base::Error("not_found", "Unknown device");
}

base::Error endingError()
{
    return base::Error("stopped", "The program is ending: nothing more is asked of this device.");
}

base::Error changedMeanwhileError()
{
    return base::Error("conflict", "This device was changed meanwhile. Look at it again.");
}

} // namespace zorv::core
