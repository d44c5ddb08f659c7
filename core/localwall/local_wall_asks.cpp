#include "core/localwall/local_wall.h"

#include "base/wiped_text.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/kvm_password.h"
#include "core/net/answer_soon.h"
#include "core/net/schedule.h"
#include "core/net/tls_checks.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/own_device.h"

#include <QCoreApplication>

#include <algorithm>

namespace zorv::core {

// What one ask of a device awaits: the answer at its address and, for a plain JetKVM, the
// answer at its HTTPS address.
struct LocalWall::Answers {
    int awaited = 0;
    std::optional<KvmProbe::Found> plain;
    std::optional<KvmProbe::Found> https;
};

namespace {

QString wallText(const char* text)
{
    return QCoreApplication::translate("LocalWall", text);
}

bool sameWayIn(const OwnKvm& a, const OwnKvm& b)
{
    return a.address == b.address && a.known_by_certificate == b.known_by_certificate && a.certificate == b.certificate;
}

} // namespace

KvmProbe& LocalWall::probeFor(const OwnKvm& record)
{
    const KvmdPace& k = paces.kvmd;
    const JetKvmPace& j = paces.jetKvm;
    if (record.kind == QLatin1String("redfish")) {
        if (!redfishProbe) {
            const RedfishPace& r = paces.redfish;
            const int connect = std::max({k.connect, j.connect, r.connect});
            const int transfer = std::max({k.wait, j.wait, r.wait});
            const int total = std::max({k.transfer, j.transfer, r.transfer}) + connect + transfer;
            redfishProbe = std::make_unique<KvmProbe>(connect, transfer, total, r.rootTime);
        }
        return *redfishProbe;
    }
    if (!probe) {
        const int connect = std::max(k.connect, j.connect);
        const int transfer = std::max(k.wait, j.wait);
        const int total = std::max(k.transfer, j.transfer) + connect + transfer;
        probe = std::make_unique<KvmProbe>(connect, transfer, total, 0);
    }
    return *probe;
}

bool LocalWall::ask(Held& held)
{
    if (held.askNumber != 0)
        return true;
    if (now() < held.retryAt)
        return false;
    const OwnKvm* found = recordOf(held.id);
    if (!found || held.noDriver) {
        held.askWanted = false;
        return false;
    }
    const OwnKvm record = *found;
    if (!passwordBinding(record)) {
        const base::Error error("cert_invalid",
            "The certificate saved for this device cannot be read. Look at its certificate and trust it again.");
        if (!held.lastFailure || *held.lastFailure != error)
            tellSoon();
        held.lastFailure = error;
        held.askWanted = false;
        return false;
    }
    if (record.kind == QLatin1String("vnc")) {
        // A VNC server answers none of the probe's questions: its driver finds out itself.
        held.askWanted = false;
        held.asked = true;
        held.lastFailure.reset();
        letGo(held, connectingError());
        base::WipedText password = readPassword(record);
        makeDriverFor(held, record, password);
        startLook(held);
        return false;
    }
    const int perWindow = std::max(1, own.asksPerWindow);
    const int underWay = std::max(1, own.asksUnderWay);
    if (asksInWindow.size() >= perWindow || asksUnderWay.size() >= underWay)
        return false;
    const quint64 number = nextNumber();
    held.askNumber = number;
    held.askWanted = false;
    asksInWindow.insert(number);
    asksUnderWay.insert(number);
    Schedule::ofThisThread().after(std::max(0, own.askWindow), this,
        [this, id = held.id, number] { askWindowEnded(id, number); });

    // A plain JetKVM may answer over HTTPS too; that side is asked again only after the pause
    // since it was last asked, unless the device is held back for a twin.
    std::optional<QUrl> https;
    const QUrl address(record.address);
    if (record.kind == QLatin1String("jetkvm") && address.scheme() == QLatin1String("http") && paces.jetKvm.otherWay) {
        const bool paused = held.httpsTriedAt && now() - *held.httpsTriedAt < paces.jetKvm.otherWayRetry;
        if (!paused || held.heldForTwin) {
            const std::optional<QUrl> other = paces.jetKvm.otherWay(address);
            if (other && other->scheme() == QLatin1String("https")
                && other->host(QUrl::FullyDecoded) == address.host(QUrl::FullyDecoded)) {
                https = other;
                held.httpsTriedAt = now();
            }
        }
    }

    auto answers = std::make_shared<Answers>();
    answers->awaited = https ? 2 : 1;
    const auto arrived = [wall = QPointer<LocalWall>(this), id = held.id, number, record, answers] {
        if (--answers->awaited == 0 && wall)
            wall->judge(id, number, record, answers);
    };
    KvmProbe& asker = probeFor(record);
    asker.askKnowing(address, KvmProbe::Known{record.known_by_certificate, record.certificate},
        [answers, arrived](KvmProbe::Found found) {
            answers->plain = std::move(found);
            arrived();
        });
    if (https) {
        // The device's own looks need not probe that side again meanwhile.
        if (auto* jetKvm = qobject_cast<JetKvmDevice*>(held.driver))
            jetKvm->otherWayLookedNow();
        asker.askWithFlag(*https, [answers, arrived](KvmProbe::Found found) {
            answers->https = std::move(found);
            arrived();
        });
    }
    return true;
}

void LocalWall::askWindowEnded(const QString& id, quint64 number)
{
    asksInWindow.remove(number);
    if (Held* held = heldOf(id)) {
        const QList<std::function<void()>> after = std::exchange(held->afterAsk, {});
        for (const auto& call : after)
            call();
    }
    beginWaitingAsks();
}

void LocalWall::startLook(Held& held)
{
    if (!held.driver)
        return;
    Q_EMIT looking(held.id);
    held.driver->look();
}

void LocalWall::judge(const QString& id, quint64 number, const OwnKvm& asked, const std::shared_ptr<Answers>& answers)
{
    asksInWindow.remove(number);
    asksUnderWay.remove(number);
    Held* held = heldOf(id);
    if (!held || held->askNumber != number) {
        beginWaitingAsks();
        return;
    }
    held->askNumber = 0;
    const QList<std::function<void()>> after = std::exchange(held->afterAsk, {});
    const auto finish = [this, after] {
        for (const auto& call : after)
            call();
        beginWaitingAsks();
    };
    const OwnKvm* current = recordOf(id);
    if (!current || !sameWayIn(*current, asked)) {
        finish(); // the record changed while it was asked: the answer is stale
        return;
    }
    const OwnKvm record = *current;
    bool wasTwin = false;

    if (answers->https) {
        if (recordOverHttps(record, *answers->https, paces)) {
            held->asked = true;
            bool followed = false;
            (void)followOntoHttps(id, QUrl(record.address), *answers->https, &followed);
            held = heldOf(id);
            if (followed && held) {
                held->heldForTwin = false;
                noteTwin(id, {});
                held->askWanted = false;
                held->lastFailure.reset();
                held->failedAsks = 0;
                startLook(*held);
                finish();
                return;
            }
            if (!held) {
                finish();
                return;
            }
            held->asked = false;
        }
        if (std::optional<OwnKvm> twin = twinOfAnswer(id, *answers->https)) {
            holdAsTwin(*held, *twin);
            finish();
            return;
        }
        wasTwin = std::exchange(held->heldForTwin, false);
    } else if (held->heldForTwin) {
        // With no HTTPS side asked, nothing says this is not its twin: the plain answer cannot,
        // so the device stays held back until an HTTPS answer or the twin's going lifts that.
        if (const OwnKvm* twin = notedTwinOf(id)) {
            holdAsTwin(*held, *twin);
            finish();
            return;
        }
        wasTwin = std::exchange(held->heldForTwin, false);
    }

    const KvmProbe::Found& plain = *answers->plain;
    const std::optional<int> expected = KvmProbe::familyOfKind(record.kind);
    if (expected && plain.family == *expected && !plain.refusal) {
        held->askWanted = false;
        held->asked = true;
        held->lastFailure.reset();
        held->failedAsks = 0;
        if (!record.asked && isEncryptedAddress(record)) {
            QList<OwnKvm> records = settings.values().kvms;
            for (OwnKvm& each : records) {
                if (each.id == id)
                    each.asked = true;
            }
            keepRecords(records, settings.values().certificate_pems);
        }
        letGo(*held, connectingError());
        base::WipedText password = readPassword(record);
        makeDriverFor(*held, record, password);
        startLook(*held);
    } else {
        failAsk(*held, verdictOf(plain, record));
    }
    if (wasTwin)
        noteTwin(id, {});
    finish();
}

void LocalWall::failAsk(Held& held, base::Error error)
{
    if (!held.lastFailure || *held.lastFailure != error)
        tellSoon();
    held.lastFailure = std::move(error);
    const int before = held.failedAsks++;
    const qint64 wait = qint64(paces.kvmd.askBackoffBase) << std::min(before, 10);
    held.retryAt = now() + std::min<qint64>(wait, paces.kvmd.askBackoffCeiling);
}

void LocalWall::beginWaitingAsks()
{
    // Called whenever an ask ends: on a wall of thousands of devices it looks no further than
    // the room for asks allows, and sorts the devices asked again only when that room is left
    // after the devices never asked yet.
    const int perWindow = std::max(1, own.asksPerWindow);
    const int underWay = std::max(1, own.asksUnderWay);
    const auto full = [&] { return asksInWindow.size() >= perWindow || asksUnderWay.size() >= underWay; };
    if (full())
        return;
    QList<Held*> again;
    for (const auto& held : holders) {
        if (held->asked || !held->askWanted)
            continue;
        if (held->failedAsks != 0) {
            again.append(held.get());
            continue;
        }
        ask(*held);
        if (full())
            return;
    }
    std::stable_sort(again.begin(), again.end(), [](const Held* a, const Held* b) { return a->retryAt < b->retryAt; });
    for (Held* held : again) {
        if (full())
            return;
        ask(*held);
    }
}

base::Error LocalWall::verdictOf(const KvmProbe::Found& found, const OwnKvm& record) const
{
    if (found.refusal) {
        switch (*found.refusal) {
        case 1:
            return base::Error(QStringLiteral("cert_invalid"),
                wallText("The device's certificate was signed by a maker of certificates that the system does not know. "
                   "Have the system trust that maker, and the device is let in by that."));
        case 2:
            return base::Error("cert_mismatch", "Certificate does not match the one saved for this device");
        default:
            return base::Error(QStringLiteral("cert_invalid"),
                wallText("The system does not trust the certificate this device shows, and no certificate is saved for "
                   "it. Nothing was sent to it. Review its certificate and trust it; no password goes to it before "
                   "that."));
        }
    }
    if (found.family == 5)
        return tlsDamaged();
    if (found.family == 4) {
        return base::Error("unreachable",
            "Nothing answers at this address. No password is sent there before a KVM has answered.");
    }
    if (found.family == 3 && found.httpsAddress)
        return KvmProbe::httpsOnlyError(*found.httpsAddress);
    if (found.onlyGatewayErrors) {
        return base::Error("unreachable",
            "Only a gateway answers at this address, and it says that what is behind it does not answer just now. "
            "No password was sent.");
    }
    base::Error error = found.family >= 0 && found.family <= 2
        ? KvmProbe::otherFamilyError(found.family, record.kind, false)
        : KvmProbe::familyError(found.family);
    QString message = error.messageText();
    if (!message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    message += wallText(" No password was sent to it.");
    return base::Error(error.codeText(), message);
}

std::optional<OwnKvm> LocalWall::twinOfAnswer(const QString& id, const KvmProbe::Found& found) const
{
    const QList<OwnKvm>& records = settings.values().kvms;
    if (!found.certificate.isEmpty()) {
        const OwnKvm* mine = recordOf(id);
        OwnKvm known = mine ? *mine : OwnKvm();
        known.known_by_certificate = true;
        known.certificate = found.certificate;
        for (const OwnKvm& other : records) {
            if (other.id != id && (sameKvmCertificate(other, known) || vncCertificateTwin(other, known)))
                return other;
        }
        return std::nullopt;
    }
    const Held* held = heldOf(id);
    if (held && held->heldForTwin && !found.allRefused) {
        if (const OwnKvm* twin = notedTwinOf(id))
            return *twin;
    }
    return std::nullopt;
}

const OwnKvm* LocalWall::notedTwinOf(const QString& id) const
{
    const QString twinId = settings.values().held_for_twin.value(id);
    return twinId.isEmpty() || twinId == id ? nullptr : recordOf(twinId);
}

std::optional<base::Error> LocalWall::twinError(const QString& id, const QUrl& address, const KvmProbe::Found& found)
{
    const std::optional<OwnKvm> twin = twinOfAnswer(id, found);
    if (!twin)
        return std::nullopt;
    const OwnKvm* record = recordOf(id);
    Held* held = heldOf(id);
    if (record && held && record->kind == QLatin1String("jetkvm") && record->address.startsWith(QLatin1String("http://"))
        && QUrl(record->address) == address && !found.certificate.isEmpty()) {
        if (!held->asked) {
            holdAsTwin(*held, *twin);
        } else if (!held->heldForTwin || settings.values().held_for_twin.value(id) != twin->id) {
            held->heldForTwin = true;
            noteTwin(id, twin->id);
            // Held back on a later turn, once the look that found this is over.
            answerSoon(this, [this, id, twinId = twin->id, driver = QPointer<OwnDevice>(held->driver)] {
                Held* now = heldOf(id);
                const OwnKvm* twinRecord = recordOf(twinId);
                if (!now || !recordOf(id) || !twinRecord || !now->asked || !now->heldForTwin
                    || settings.values().held_for_twin.value(id) != twinId || now->driver != driver)
                    return;
                const OwnKvm mine = *recordOf(id);
                const OwnKvm other = *twinRecord;
                letGo(*now, mayBeTheSameDeviceError(other));
                makeDriverFor(*now, mine, base::WipedText());
                now->askNumber = 0;
                now->afterAsk.clear();
                holdAsTwin(*now, other);
            });
        }
    }
    return found.certificate.isEmpty() ? mayBeTheSameDeviceError(*twin) : sameDeviceError(*twin, true);
}

void LocalWall::holdAsTwin(Held& held, const OwnKvm& twin)
{
    held.asked = false;
    held.heldForTwin = true;
    held.askWanted = false;
    noteTwin(held.id, twin.id);
    failAsk(held, mayBeTheSameDeviceError(twin));
}

void LocalWall::noteTwin(const QString& id, const QString& twin)
{
    SettingsValues values = settings.values();
    if (values.held_for_twin.value(id) == twin)
        return;
    if (twin.isEmpty())
        values.held_for_twin.remove(id);
    else
        values.held_for_twin.insert(id, twin);
    settings.change(std::move(values));
    if (!twin.isEmpty() && settings.saveIfChanged())
        return;
    writeLater();
}

std::optional<base::Error> LocalWall::followOntoHttps(const QString& id, const QUrl& plain,
    const KvmProbe::Found& found, bool* followed)
{
    *followed = false;
    const OwnKvm* record = recordOf(id);
    if (!record || !heldOf(id) || record->address != plain.toString(QUrl::FullyEncoded))
        return std::nullopt;
    const std::optional<OwnKvm> over = recordOverHttps(*record, found, paces);
    if (!over)
        return std::nullopt;
    if (std::optional<OwnKvm> twin = certificateTwin(settings.values().kvms, id, found.certificate))
        return sameDeviceError(*twin, true);
    SettingsValues values = settings.values();
    values.followed_onto_https.insert(id, over->address);
    settings.change(values);
    const base::Result<void> changedOver =
        replace(id, *over, std::nullopt, QStringLiteral("Following this device onto HTTPS"), false, found);
    if (!changedOver) {
        SettingsValues back = settings.values();
        back.followed_onto_https.remove(id);
        settings.change(std::move(back));
        writeLater();
        return changedOver.error();
    }
    *followed = true;
    return std::nullopt;
}

} // namespace zorv::core
