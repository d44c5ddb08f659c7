#include "core/localwall/local_wall.h"

#include "base/wipe.h"
#include "base/wiped_text.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/kvm_password.h"
#include "core/localwall/one_sign_in.h"
#include "core/rules/kvm_address.h"
#include "core/secrets/secret_store.h"
#include "core/store/not_saved.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"

namespace zorv::core {

namespace {

base::Error passwordNeededError()
{
    return base::Error("password_needed",
        "There is nothing to know this device by at another address. Type its password to use it there.");
}

} // namespace

base::Result<void> LocalWall::change(const QString& id, OwnKvm record, const std::optional<QString>& password,
    const std::optional<KvmProbe::Found>& seen)
{
    return replace(id, std::move(record), password, QStringLiteral("The change to this device"), false, seen);
}

base::Result<void> LocalWall::replace(const QString& id, OwnKvm next, const std::optional<QString>& password,
    const QString& what, bool certificateOnly, const std::optional<KvmProbe::Found>& seen)
{
    const OwnKvm* found = recordOf(id);
    Held* held = heldOf(id);
    if (!found || !held)
        return unknownDeviceError();
    const OwnKvm old = *found;
    const QList<OwnKvm> records = settings.values().kvms;

    next.id = old.id;
    next.kind = old.kind;
    if (password) {
        if (old.kind == QLatin1String("redfish") && next.machine == old.machine)
            next.server_place.among_several = next.server_place.among_several || old.server_place.among_several;
    } else {
        next.machine = old.machine;
        next.server_place = old.server_place;
    }
    next.boot_order_was = old.boot_order_was;

    const bool pinChanged = next.known_by_certificate != old.known_by_certificate || next.certificate != old.certificate;
    const bool askedStays = (old.kind == QLatin1String("proxmox") && isEncryptedAddress(next))
        || (held->asked && (!certificateOnly || !pinChanged));
    next.asked = askedStays && isEncryptedAddress(next);

    if (std::optional<base::Error> wrong = checkKvmAddress(next))
        return *wrong;
    for (const OwnKvm& other : records) {
        if (other.id != id && atSamePlace(other, next))
            return base::Error("duplicate", "This device is already on the wall");
    }
    for (const OwnKvm& kept : keptFromOtherVersions()) {
        if (atSamePlace(kept, next) && !atSamePlace(kept, old)) {
            return base::Error("duplicate",
                "A KVM that another version of Zorv added is kept at this address. This version does not show it, "
                "and puts no other there.");
        }
    }
    if (std::optional<base::Error> unsafe = notInTheClear(old, next))
        return *unsafe;
    const std::optional<QByteArray> oldBinding = passwordBinding(old);
    const std::optional<QByteArray> nextBinding = passwordBinding(next);
    if (password && !nextBinding) {
        return base::Error("cert_invalid",
            "The certificate saved for this device cannot be read. Look at its certificate and trust it again.");
    }

    bool followed = false;
    if (!password && !certificateOnly && seen) {
        if (std::optional<OwnKvm> over = recordOverHttps(old, *seen, paces)) {
            over->name = next.name;
            over->group = next.group;
            over->user = next.user;
            over->asked = next.asked;
            over->number = next.number;
            followed = *over == next;
        }
        if (followed) {
            if (std::optional<OwnKvm> twin = certificateTwin(records, id, seen->certificate))
                return sameDeviceError(*twin, true);
            QList<OwnKvm> others = records;
            others.removeIf([&](const OwnKvm& each) { return each.id == id; });
            if (std::optional<OwnKvm> twin = findSameDevice(others, next))
                return twinRefusal(*twin, next);
        }
    }
    if (!password && !certificateOnly && !passwordMayFollow(next, old) && !followed)
        return passwordNeededError();

    bool reconnect = password.has_value();
    if (!password) {
        reconnect = !(next.address == old.address && next.user == old.user && !pinChanged);
        if (!reconnect && next == old)
            return {};
    }
    if (reconnect && held->busy())
        return busyError(kvmCalled(old));
    const bool rebind = !password && oldBinding != nextBinding;

    const QString name = secretNameOf(id);
    bool existed = false;
    QByteArray oldBytes;
    if (reconnect || rebind) {
        base::Result<std::optional<QByteArray>> read = secrets.read(name);
        if (!read)
            return notSavedError(what, read.error());
        existed = read->has_value();
        if (existed)
            oldBytes = **read;
    }
    QString typed = password ? *password : QString();
    base::WipedText secret = password ? base::WipedText(typed) : passwordFor(old, oldBytes);
    const auto wipeAll = [&] { base::wipe(oldBytes); };
    if (rebind && secret.isEmpty() && !certificateOnly && !(followed && !settings.values().secret_kept.contains(id))) {
        wipeAll();
        return base::Error("no_password", "No password saved for this device");
    }

    const bool write = nextBinding && (password || (rebind && !secret.isEmpty()));
    std::optional<QByteArray> oldBound = write ? boundSecretFor(old, oldBytes) : std::nullopt;
    const bool bothSecrets = write && oldBound && oldBinding != nextBinding;
    QByteArray single;
    if (write) {
        single = *nextBinding + secret.view().toUtf8();
        QByteArray bytes = bothSecrets ? twoSecretForm(*oldBound, single) : single;
        if (oldBound)
            base::wipe(*oldBound);
        if (bytes.size() > 2560) {
            base::wipe(bytes);
            base::wipe(single);
            wipeAll();
            return notSavedError(what, base::Error("secrets",
                "its password and the one kept for it until then are longer together than the system's keyring "
                "keeps in one entry"));
        }
        const base::Result<void> kept = secrets.keep(name, bytes);
        base::wipe(bytes);
        if (!kept) {
            base::wipe(single);
            wipeAll();
            return notSavedError(what, kept.error());
        }
    }

    QList<OwnKvm> list = records;
    for (OwnKvm& each : list) {
        if (each.id == id)
            each = next;
    }
    QHash<QString, QString> pems = settings.values().certificate_pems;
    if (!(old.known_by_certificate && next.known_by_certificate && old.certificate == next.certificate))
        pems.remove(id);
    QSet<QString> passwords = settings.values().secret_kept;
    if (write) {
        if (secret.isEmpty())
            passwords.remove(id);
        else
            passwords.insert(id);
    } else if (rebind) {
        passwords.remove(id);
    }

    const base::Result<void> written = saveKvms(list, pems, passwords, what);
    if (!written) {
        if (write) {
            if (existed)
                (void)secrets.keep(name, oldBytes);
            else
                secrets.forget(name);
            QByteArray now = secrets.find(name);
            if (now != oldBytes)
                ++held->passwordChanges;
            base::wipe(now);
        }
        base::wipe(single);
        wipeAll();
        return written;
    }
    if (bothSecrets)
        (void)secrets.keep(name, single);
    base::wipe(single);
    wipeAll();
    if (write)
        ++held->passwordChanges;
    if (reconnect) {
        letGo(*held, connectingError());
        held->asked = askedStays;
        const base::WipedText none;
        makeDriverFor(*held, next, askedStays ? secret : none);
        if (!held->asked) {
            held->askNumber = 0;
            held->askWanted = false;
            held->lastFailure.reset();
            held->retryAt = 0;
            held->failedAsks = 0;
            held->afterAsk.clear();
        }
    }
    Q_EMIT changed();
    return {};
}

base::Result<void> LocalWall::trustCertificate(const QString& id, const QByteArray& certificate)
{
    const OwnKvm* record = recordOf(id);
    if (!record)
        return unknownDeviceError();
    const QString scheme = QUrl(record->address, QUrl::TolerantMode).scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("vncs"))
        return base::Error("no_certificate", "This device is reached over plain HTTP, where there is no certificate");
    if (certificate.size() != 32)
        return base::Error("invalid", "This is not the SHA-256 of a certificate");
    OwnKvm next = *record;
    next.known_by_certificate = true;
    next.certificate = certificate;
    QList<OwnKvm> others = settings.values().kvms;
    others.removeIf([&](const OwnKvm& each) { return each.id == id; });
    for (const OwnKvm& other : others) {
        if (sameKvmCertificate(other, next))
            return sameDeviceError(other, true);
        if (vncCertificateTwin(other, next))
            return sameDeviceError(other, false);
    }
    if (std::optional<OwnKvm> twin = findSameDevice(others, next))
        return twinRefusal(*twin, next);
    return replace(id, next, std::nullopt, QStringLiteral("Trusting this certificate"), true, std::nullopt);
}

base::Result<void> LocalWall::checkMove(const QString& id, const QUrl& address) const
{
    const OwnKvm* record = recordOf(id);
    if (!record)
        return unknownDeviceError();
    OwnKvm moved = *record;
    moved.address = address.toString(QUrl::FullyEncoded);
    if (passwordMayFollow(moved, *record))
        return {};
    return passwordNeededError();
}

base::Result<std::unique_ptr<OneSignIn>> LocalWall::signInAt(const QString& id, const QUrl& address,
    const QString& user, const DriverPaces& given, const std::optional<KvmProbe::Found>& seen)
{
    const OwnKvm* found = recordOf(id);
    if (!found)
        return unknownDeviceError();
    const Held* held = heldOf(id);
    if (!held || !held->asked)
        return notAskedYetError();
    const OwnKvm record = *found;
    TwinCheck check = twinCheckFor(id);
    const QString encoded = address.toString(QUrl::FullyEncoded);
    if (seen) {
        const std::optional<OwnKvm> over = recordOverHttps(record, *seen, paces);
        if (over && over->address == encoded) {
            if (std::optional<OwnKvm> twin = certificateTwin(settings.values().kvms, id, seen->certificate))
                return sameDeviceError(*twin, true);
            OneSignIn::Details details{address, user, over->known_by_certificate, over->certificate, over->number,
                QString(), 0, QString(), false};
            base::WipedText password = readPassword(record);
            return OneSignIn::make(record.kind, details, password.view().toString(), given, std::move(check));
        }
    }
    if (base::Result<void> movable = checkMove(id, address); !movable)
        return movable.error();
    OneSignIn::Details details{address, user, record.known_by_certificate, record.certificate, identityOf(record),
        record.node, record.vmid, record.server_place.place, record.server_place.among_several};
    base::WipedText password = readPassword(record);
    return OneSignIn::make(record.kind, details, password.view().toString(), given, std::move(check));
}

std::optional<OwnKvm> LocalWall::recordOverHttps(const OwnKvm& record, const KvmProbe::Found& found,
    const DriverPaces& paces)
{
    const QUrl plain(record.address);
    if (record.kind != QLatin1String("jetkvm") || plain.scheme() != QLatin1String("http") || found.family != 1
        || found.refusal || !paces.jetKvm.otherWay)
        return std::nullopt;
    const std::optional<QUrl> https = paces.jetKvm.otherWay(plain);
    if (!https || https->scheme() != QLatin1String("https")
        || https->host(QUrl::FullyDecoded) != plain.host(QUrl::FullyDecoded))
        return std::nullopt;
    OwnKvm over = record;
    over.address = https->toString(QUrl::FullyEncoded);
    KvmProbe::pinAsFound(over, *https, found);
    return over;
}

} // namespace zorv::core
