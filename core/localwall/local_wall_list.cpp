#include "core/localwall/local_wall.h"

#include "base/wipe.h"
#include "base/wiped_text.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/kvm_password.h"
#include "core/records/setup_overrides.h"
#include "core/rules/certificate_text.h"
#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/secrets/secret_store.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/store/not_saved.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSslCertificate>

#include <cmath>

namespace zorv::core {

namespace {

// The place of a "kvms" entry another version wrote: its id, address, kind and a guest's vmid.
OwnKvm keptRecord(const QJsonObject& kept)
{
    OwnKvm record;
    record.id = kept.value(QLatin1String("id")).toString();
    record.address = kept.value(QLatin1String("address")).toString();
    record.kind = kept.value(QLatin1String("kind")).toString();
    if (record.kind == QLatin1String("proxmox")) {
        const QJsonValue vmid = kept.value(QLatin1String("vmid"));
        const double number = vmid.toDouble(-1);
        record.vmid = vmid.isDouble() && number >= 100 && number <= 999999999 && number == std::floor(number)
            ? std::int64_t(number) : -1;
    }
    return record;
}

SetupOverrides& setupNotes(const DriverPaces& paces)
{
    return paces.redfish.setupOverrides ? *paces.redfish.setupOverrides : SetupOverrides::shared();
}

} // namespace

QList<OwnKvm> LocalWall::keptFromOtherVersions() const
{
    QList<OwnKvm> kept;
    for (const QJsonValue& entry : settings.values().kept_kvms) {
        OwnKvm record = keptRecord(entry.toObject());
        record.name = QCoreApplication::translate("LocalWall", "a KVM that another version of Zorv added, which this one does not show");
        kept.append(record);
    }
    return kept;
}

bool LocalWall::passwordKept(const QString& id) const
{
    return settings.values().secret_kept.contains(id);
}

qint64 LocalWall::passwordChangeCount(const QString& id) const
{
    const Held* held = heldOf(id);
    return held ? held->passwordChanges : 0;
}

bool LocalWall::isAsked(const QString& id) const
{
    const Held* held = heldOf(id);
    return held && held->asked;
}

std::optional<QUrl> LocalWall::httpsAddressRefused(const QString& id) const
{
    const Held* held = heldOf(id);
    if (!held || held->asked || !held->lastFailure)
        return std::nullopt;
    return KvmProbe::httpsAddressFromRefusal(*held->lastFailure);
}

QSet<QString> LocalWall::withoutPassword() const
{
    QSet<QString> ids;
    for (const auto& held : holders) {
        if (held->asked && held->driver && held->driver->status().error.code == QLatin1String("no_password"))
            ids.insert(held->id);
    }
    return ids;
}

base::Result<QString> LocalWall::add(OwnKvm record, const QString& password)
{
    if (ending)
        return endingError();
    const SettingsValues& values = settings.values();
    if (values.kept_kvms.size() + values.kvms.size() >= 2000)
        return base::Error("too_many", "This wall is full.");
    if (!isKnownKind(record.kind))
        return base::Error("invalid", "This program does not speak to that family of device itself.");
    if (std::optional<base::Error> wrong = checkKvmAddress(record))
        return *wrong;
    for (const OwnKvm& other : values.kvms) {
        if (atSamePlace(other, record))
            return base::Error("duplicate", "This device is already on the wall");
    }
    for (const OwnKvm& kept : keptFromOtherVersions()) {
        if (atSamePlace(kept, record)) {
            return base::Error("duplicate",
                "A KVM that another version of Zorv added is kept at this address. This version does not show it, "
                "and puts no other there.");
        }
    }
    const std::optional<QByteArray> binding = passwordBinding(record);
    if (!binding) {
        return base::Error("cert_invalid",
            "The certificate saved for this device cannot be read. Look at its certificate and trust it again.");
    }
    record.id = newKvmId(values.kvms, values.kept_kvms);
    record.asked = isEncryptedAddress(record);
    record.boot_order_was.reset();

    const QString what = QStringLiteral("The new device");
    QByteArray secret = boundPassword(*binding, password);
    const base::Result<void> kept = secrets.keep(secretNameOf(record.id), secret);
    base::wipe(secret);
    if (!kept)
        return notSavedError(what, kept.error());
    QSet<QString> passwords = values.secret_kept;
    if (password.isEmpty())
        passwords.remove(record.id);
    else
        passwords.insert(record.id);
    const base::Result<void> written = saveKvms(values.kvms + QList<OwnKvm>{record}, values.certificate_pems, passwords, what);
    if (!written) {
        secrets.forget(secretNameOf(record.id));
        return written.error();
    }
    QString typed = password;
    hold(record, base::WipedText(typed), true);
    Q_EMIT changed();
    return record.id;
}

base::Result<void> LocalWall::remove(const QString& id)
{
    const OwnKvm* found = recordOf(id);
    Held* held = heldOf(id);
    if (!found || !held)
        return unknownDeviceError();
    const OwnKvm record = *found;
    if (held->busy())
        return busyError(kvmCalled(record));
    QList<OwnKvm> records = settings.values().kvms;
    records.removeIf([&](const OwnKvm& each) { return each.id == id; });
    QHash<QString, QString> pems = settings.values().certificate_pems;
    pems.remove(id);
    QSet<QString> passwords = settings.values().secret_kept;
    passwords.remove(id);
    const base::Result<void> written = saveKvms(records, pems, passwords, QStringLiteral("Removing ") + kvmCalled(record));
    if (!written)
        return written;

    secrets.forget(secretNameOf(id));
    const QUrl address(record.address);
    SignInPacing& kvmdPacing = paces.kvmd.pacing ? *paces.kvmd.pacing : SignInPacing::shared();
    SignInPacing& jetPacing = paces.jetKvm.pacing ? *paces.jetKvm.pacing : SignInPacing::shared();
    kvmdPacing.forgetAddress(address);
    if (&jetPacing != &kvmdPacing)
        jetPacing.forgetAddress(address);
    letGo(*held, unknownDeviceError());
    heldById.remove(id);
    std::erase_if(holders, [&](const std::unique_ptr<Held>& each) { return each->id == id; });
    watch->forget(id);
    if (record.kind == QLatin1String("redfish"))
        setupNotes(paces).remove(address, record.machine);
    Q_EMIT changed();
    return {};
}

base::Result<void> LocalWall::saveKvms(const QList<OwnKvm>& records, const QHash<QString, QString>& pems,
    const QSet<QString>& kept, const QString& what)
{
    const SettingsValues old = settings.values();
    SettingsValues values = old;
    values.kvms = records;
    values.certificate_pems = pems;
    values.secret_kept = kept;

    // A twin note lasts only for a plain JetKVM of the new list whose twin is another record;
    // a pinned twin that goes hands the note on to the record known by its certificate.
    QHash<QString, QString> notes;
    for (auto note = values.held_for_twin.cbegin(); note != values.held_for_twin.cend(); ++note) {
        const OwnKvm* mine = nullptr;
        for (const OwnKvm& record : records) {
            if (record.id == note.key())
                mine = &record;
        }
        if (!mine || mine->kind != QLatin1String("jetkvm") || !mine->address.startsWith(QLatin1String("http://"))
            || note.value() == note.key())
            continue;
        bool twinStays = false;
        for (const OwnKvm& record : records)
            twinStays = twinStays || record.id == note.value();
        if (twinStays) {
            notes.insert(note.key(), note.value());
            continue;
        }
        for (const OwnKvm& was : old.kvms) {
            if (was.id != note.value() || !was.known_by_certificate)
                continue;
            if (std::optional<OwnKvm> heir = certificateTwin(records, note.key(), was.certificate))
                notes.insert(note.key(), heir->id);
        }
    }
    values.held_for_twin = notes;

    const base::Result<void> written = settings.save(values);
    if (!written) {
        (void)settings.save(old);
        return notSavedError(what, written.error());
    }
    setupNotes(paces).forgetGone(settings);
    return {};
}

base::Result<void> LocalWall::saveKvmsKeepingTheRest(const QList<OwnKvm>& records, const QString& what)
{
    return saveKvms(records, settings.values().certificate_pems, settings.values().secret_kept, what);
}

base::Result<void> LocalWall::keepCertificatePem(const QString& id, const QByteArray& der)
{
    const OwnKvm* record = recordOf(id);
    if (!record || !record->known_by_certificate || !isEncryptedAddress(*record)
        || settings.values().certificate_pems.contains(id) || der.size() > 20000)
        return {};
    const QSslCertificate certificate(der, QSsl::Der);
    if (certificate.isNull())
        return {};
    const auto read = exchange::certificateFromPem(QString::fromLatin1(certificate.toPem()));
    if (!read || read->second != record->certificate)
        return {};
    QHash<QString, QString> pems = settings.values().certificate_pems;
    pems.insert(id, read->first);
    keepRecords(settings.values().kvms, pems);
    return {};
}

base::Result<void> LocalWall::machineChanged(const QString& id, const OwnDevice* device, const QString& was,
    const QString& now)
{
    const Held* held = heldOf(id);
    if (!held || held->driver != device)
        return {};
    QList<OwnKvm> records = settings.values().kvms;
    for (OwnKvm& record : records) {
        if (record.id == id && record.machine == was && was != now) {
            record.machine = now;
            keepRecords(records, settings.values().certificate_pems);
            break;
        }
    }
    return {};
}

base::Result<void> LocalWall::serverPlaceSaid(const QString& id, const OwnDevice* device, const QString& machine,
    const QString& place, bool amongSeveral)
{
    const Held* held = heldOf(id);
    if (!held || held->driver != device)
        return {};
    QList<OwnKvm> records = settings.values().kvms;
    for (OwnKvm& record : records) {
        if (record.id != id || record.kind != QLatin1String("redfish") || record.machine != machine)
            continue;
        const ServerPlace said{place, amongSeveral};
        if (record.server_place != said) {
            record.server_place = said;
            keepRecords(records, settings.values().certificate_pems);
        }
        break;
    }
    return {};
}

base::Result<void> LocalWall::keepBootOrderWas(const QString& id, const OwnDevice* device,
    const std::optional<BootOrderWas>& was)
{
    const Held* held = heldOf(id);
    const OwnKvm* record = recordOf(id);
    if (!held || !record || held->driver != device || record->kind != QLatin1String("proxmox"))
        return base::Error("stopped", "The guest is no longer on the wall as it was");
    if (record->boot_order_was == was)
        return {};
    QList<OwnKvm> records = settings.values().kvms;
    for (OwnKvm& each : records) {
        if (each.id == id)
            each.boot_order_was = was;
    }
    return saveKvmsKeepingTheRest(records, QStringLiteral("The guest's boot order from before"));
}

base::Result<void> LocalWall::learnMachine(const QString& id, const OwnDevice* device, const QString& before,
    const QString& now)
{
    const Held* held = heldOf(id);
    const OwnKvm* record = recordOf(id);
    if (!held || !record || held->driver != device || record->machine != before)
        return base::Error("stopped", "The server's card is no longer on the wall as it was");
    QList<OwnKvm> records = settings.values().kvms;
    for (OwnKvm& each : records) {
        if (each.id == id)
            each.machine = now;
    }
    return saveKvmsKeepingTheRest(records, QStringLiteral("The server's number"));
}

base::Result<void> LocalWall::learnNumber(const QString& id, const OwnDevice* device, const QUrl& address,
    const QString& before, const QString& now)
{
    const Held* held = heldOf(id);
    const OwnKvm* record = recordOf(id);
    if (!held || !record || held->driver != device || record->kind != QLatin1String("jetkvm")
        || record->address != address.toString(QUrl::FullyEncoded) || record->number != before || !isDeviceNumber(now))
        return base::Error("stopped", "The JetKVM's card is no longer on the wall as it was");
    if (record->number == now)
        return {};
    QList<OwnKvm> records = settings.values().kvms;
    for (OwnKvm& each : records) {
        if (each.id == id)
            each.number = now;
    }
    return saveKvmsKeepingTheRest(records, QStringLiteral("The JetKVM's number"));
}

void LocalWall::heardHttps(const QString& id, const OwnDevice* device, const QUrl& plain, const KvmProbe::Found& found)
{
    const Held* held = heldOf(id);
    if (!held || held->driver != device)
        return;
    bool followed = false;
    const std::optional<base::Error> said = followOntoHttps(id, plain, found, &followed);
    if (said && said->is("same_device") && heldOf(id) && recordOf(id))
        (void)twinError(id, plain, found);
}

void LocalWall::heardCertificate(const QString& id, const OwnDevice* device, const QUrl& plain,
    const QByteArray& shown)
{
    const Held* held = heldOf(id);
    const OwnKvm* record = recordOf(id);
    if (!held || held->driver != device || !held->asked || !record
        || record->address != plain.toString(QUrl::FullyEncoded))
        return;
    KvmProbe::Found found;
    found.family = 1;
    found.certificate = shown;
    (void)twinError(id, plain, found);
}

base::Result<void> LocalWall::learnServerPlace(const QString& id, const OwnDevice* device, const QString& machine,
    const ServerPlace& place)
{
    const Held* held = heldOf(id);
    const OwnKvm* record = recordOf(id);
    if (!held || !record || held->driver != device || record->kind != QLatin1String("redfish")
        || record->machine != machine)
        return base::Error("stopped", "The server's card is no longer on the wall as it was");
    if (record->server_place.place == place.place && record->server_place.among_several == place.among_several)
        return {};
    QList<OwnKvm> records = settings.values().kvms;
    for (OwnKvm& each : records) {
        if (each.id == id)
            each.server_place = place;
    }
    return saveKvmsKeepingTheRest(records, QStringLiteral("Where the server is found"));
}

} // namespace zorv::core
