#include "core/localwall/local_wall.h"

#include "base/wipe.h"
#include "base/wiped_text.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/kvm_password.h"
#include "core/rules/certificate_text.h"
#include "core/rules/kvm_address.h"
#include "core/secrets/secret_store.h"
#include "core/store/not_saved.h"
#include "core/store/settings.h"

#include <QHash>

#include <cmath>

namespace zorv::core {

namespace {

bool pinnedKvm(const OwnKvm& record)
{
    return record.known_by_certificate && record.kind != u"redfish" && record.kind != u"proxmox";
}

// Places by what never has a default: the host, the guest and a VNC server's whole address.
QString placeIndexKey(const KvmPlace& place)
{
    return place.host + u'\n' + QString::number(place.vmid) + u'\n' + place.vncAddress;
}

} // namespace

base::Result<exchange::DeviceExport> LocalWall::exportDevices(bool passwordsWanted)
{
    exchange::DeviceExport content;
    const SettingsValues& values = settings.values();
    for (const OwnKvm& record : values.kvms) {
        exchange::Device device;
        device.name = record.name;
        device.address = record.address;
        device.user = record.user;
        device.kind = record.kind;
        device.group = record.group;
        const bool encrypted = isEncryptedAddress(record);
        device.tls = encrypted && !record.known_by_certificate ? QStringLiteral("system") : QStringLiteral("pinned");
        if (encrypted && record.known_by_certificate) {
            device.certificatePem = values.certificate_pems.value(record.id);
            device.certificate = record.certificate;
        }
        device.ident = record.number;
        device.keepBoth = keptBesideTwin(record);
        device.machine = record.machine;
        device.node = record.node;
        device.vmid = record.vmid;
        if (passwordsWanted) {
            // Only for a sealed file: the text leaves its wiped block for the file's content,
            // whose copies zero it when they end.
            const base::WipedText password = readPassword(record);
            device.password = password.view().toString();
            // A device added without a password (a VNC server may have none) has none to miss.
            if (password.isEmpty() && values.secret_kept.contains(record.id))
                content.withoutPassword.append(int(content.devices.size()));
        }
        content.devices.append(device);
    }
    return content;
}

QList<base::Result<QString>> LocalWall::takeFromFile(const QList<FromFile>& devices)
{
    const SettingsValues& values = settings.values();
    QList<OwnKvm> records = values.kvms;
    QHash<QString, QString> pems = values.certificate_pems;
    QSet<QString> passwords = values.secret_kept;
    QList<OwnKvm> kept = keptFromOtherVersions();

    QMultiHash<QString, KvmPlace> places;
    QHash<QByteArray, OwnKvm> byCertificate;
    QHash<QByteArray, OwnKvm> vncByCertificate;
    QHash<QByteArray, OwnKvm> otherByCertificate;
    QHash<QString, OwnKvm> byNumber;
    const auto index = [&](const OwnKvm& record) {
        const KvmPlace place = placeOf(record);
        places.insert(placeIndexKey(place), place);
        if (pinnedKvm(record) && record.kind != u"vnc" && !byCertificate.contains(record.certificate))
            byCertificate.insert(record.certificate, record);
        if (pinnedKvm(record) && !keptBesideTwin(record)) {
            QHash<QByteArray, OwnKvm>& side = record.kind == u"vnc" ? vncByCertificate : otherByCertificate;
            if (!side.contains(record.certificate))
                side.insert(record.certificate, record);
        }
        if (!record.number.isEmpty() && !keptBesideTwin(record) && !byNumber.contains(record.number))
            byNumber.insert(record.number, record);
    };
    for (const OwnKvm& record : records)
        index(record);
    const auto atPlace = [&](const KvmPlace& place) {
        for (const KvmPlace& other : places.values(placeIndexKey(place))) {
            if (samePlace(other, place))
                return true;
        }
        return false;
    };

    QList<base::Result<QString>> answers;
    QList<OwnKvm> taken;
    const QString what = QStringLiteral("The devices from the file");
    for (const FromFile& device : devices) {
        OwnKvm record = device.record;
        record.asked = record.kind == u"proxmox" && isEncryptedAddress(record);
        record.boot_order_was.reset();
        if (!isKnownKind(record.kind)) {
            answers.append(base::Error("invalid", "This program does not speak to that family of device itself."));
            continue;
        }
        if (values.kept_kvms.size() + records.size() >= 2000) {
            answers.append(base::Error("too_many", "This wall is full."));
            continue;
        }
        if (std::optional<base::Error> wrong = checkKvmAddress(record)) {
            answers.append(*wrong);
            continue;
        }
        const KvmPlace place = placeOf(record);
        if (atPlace(place)) {
            answers.append(base::Error("duplicate", "This device is already on the wall"));
            continue;
        }
        bool keptThere = false;
        for (const OwnKvm& other : kept)
            keptThere = keptThere || samePlace(placeOf(other), place);
        if (keptThere) {
            answers.append(base::Error("duplicate",
                "A KVM that another version of Zorv added is kept at this address. This version does not show it, "
                "and puts no other there."));
            continue;
        }
        if (pinnedKvm(record) && record.kind != u"vnc" && byCertificate.contains(record.certificate)) {
            answers.append(sameDeviceError(byCertificate.value(record.certificate), true));
            continue;
        }
        if (pinnedKvm(record) && !keptBesideTwin(record)) {
            const QHash<QByteArray, OwnKvm>& side = record.kind == u"vnc" ? otherByCertificate : vncByCertificate;
            if (side.contains(record.certificate)) {
                answers.append(sameDeviceError(side.value(record.certificate), false));
                continue;
            }
        }
        if (!record.number.isEmpty() && !keptBesideTwin(record) && byNumber.contains(record.number)) {
            answers.append(sameDeviceError(byNumber.value(record.number), false));
            continue;
        }
        const std::optional<QByteArray> binding = passwordBinding(record);
        if (!binding) {
            answers.append(base::Error("cert_invalid",
                "The certificate saved for this device cannot be read. Look at its certificate and trust it again."));
            continue;
        }
        record.id = newKvmId(records, values.kept_kvms);
        if (device.password.isEmpty()) {
            secrets.forget(secretNameOf(record.id));
        } else {
            QByteArray secret = boundPassword(*binding, device.password);
            const base::Result<void> keptSecret = secrets.keep(secretNameOf(record.id), secret);
            base::wipe(secret);
            if (!keptSecret) {
                answers.append(notSavedError(QStringLiteral("This device"), keptSecret.error()));
                continue;
            }
            passwords.insert(record.id);
        }
        if (record.known_by_certificate && !device.certificatePem.isEmpty()) {
            const auto read = exchange::certificateFromPem(device.certificatePem);
            if (read && read->second == record.certificate)
                pems.insert(record.id, read->first);
        }
        records.append(record);
        taken.append(record);
        index(record);
        answers.append(record.id);
    }
    if (taken.isEmpty())
        return answers;
    const base::Result<void> written = saveKvms(records, pems, passwords, what);
    if (!written) {
        for (const OwnKvm& record : taken)
            secrets.forget(secretNameOf(record.id));
        for (base::Result<QString>& answer : answers) {
            if (answer.ok())
                answer = written.error();
        }
        return answers;
    }
    for (const OwnKvm& record : taken) {
        if (record.asked)
            hold(record, readPassword(record), true);
        else
            hold(record, base::WipedText(), false);
    }
    Q_EMIT changed();
    return answers;
}

exchange::WallPart LocalWall::wallSettingsForFile() const
{
    const SettingsValues& values = settings.values();
    exchange::WallPart part;
    part.pictureSeconds = values.picture_every_ms > 0 ? values.picture_every_ms / 1000.0 : 1.0;
    part.checkUpdates = values.check_updates;
    return part;
}

base::Result<void> LocalWall::takeWallSettings(const exchange::WallPart& part)
{
    const SettingsValues old = settings.values();
    SettingsValues values = old;
    if (part.pictureSeconds) {
        const double seconds = *part.pictureSeconds;
        if (!(seconds >= 0.2 && seconds <= 60.0))
            return base::Error("invalid", "The picture interval must be between 0.2 and 60 seconds.");
        values.picture_every_ms = int(std::lround(seconds * 1000.0));
    }
    if (part.checkUpdates)
        values.check_updates = *part.checkUpdates;
    const base::Result<void> written = settings.save(values);
    if (!written) {
        (void)settings.save(old);
        return written;
    }
    QPointer<LocalWall> self(this);
    Q_EMIT portableSettingsChanged();
    if (self)
        Q_EMIT changed();
    return {};
}

} // namespace zorv::core
