#include "core/localwall/kvm_certificate_review.h"

#include "core/drivers/vnc/vnc_certificate.h"
#include "core/localwall/kvm_adding.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/local_wall.h"
#include "core/net/answer_soon.h"
#include "core/net/tls_checks.h"
#include "core/rules/kvm_address.h"
#include "core/wall/kvm_probe.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

namespace zorv::core {

namespace {

// How long a VNC server may take to show its certificate.
constexpr int vncCertificateTime = 5000;

QList<OwnKvm> withoutId(QList<OwnKvm> records, const QString& id)
{
    records.removeIf([&](const OwnKvm& each) { return each.id == id; });
    return records;
}

} // namespace

QString certificateText(const QByteArray& digest)
{
    QStringList pairs;
    for (const char byte : digest)
        pairs << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(u':');
}

KvmCertificateReview::KvmCertificateReview(LocalWall& wall, Limits limits, QObject* parent)
    : QObject(parent)
    , wall(wall)
    , limits(limits)
{
}

KvmCertificateReview::~KvmCertificateReview() = default;

void KvmCertificateReview::askCertificates(const QString& id, std::function<void(base::Result<Shown>)> done,
    const std::optional<KvmSeen>& seen)
{
    if (busy) {
        answerSoon(this, [done = std::move(done)] {
            done(base::Error("busy", "A certificate is being looked at at this moment. Wait for it to finish."));
        });
        return;
    }
    settled = false;
    busy = true;
    auto held = std::make_shared<std::function<void(base::Result<Shown>)>>(std::move(done));
    read(id, seen,
        [this, held](base::Error error) { finish([held, error] { (*held)(error); }); },
        [this, held](const OwnKvm& record, const QByteArray& digest) {
            Shown shown = shownOf(record, digest);
            finish([held, shown] { (*held)(shown); });
        });
}

void KvmCertificateReview::trust(const QString& id, const QByteArray& digest, std::function<void(Outcome)> done,
    const std::optional<KvmSeen>& seen)
{
    if (busy) {
        answerSoon(this, [done = std::move(done)] {
            done(Outcome{base::Error("busy", "A certificate is being looked at at this moment. Wait for it to finish."),
                {}});
        });
        return;
    }
    settled = false;
    busy = true;
    auto held = std::make_shared<std::function<void(Outcome)>>(std::move(done));
    read(id, seen, [this, held](base::Error error) { finishYes(Outcome{std::move(error), {}}, held); },
        [this, held, id, digest](const OwnKvm& record, const QByteArray& shown) {
            if (shown != digest) {
                return finishYes(Outcome{base::Error("cert_mismatch",
                                             "The device now presents a different certificate than the one shown"),
                                     shownOf(record, shown)},
                    held);
            }
            OwnKvm pinned = record;
            pinned.known_by_certificate = true;
            pinned.certificate = digest;
            if (std::optional<base::Error> onWall =
                    KvmAdding::alreadyOnWall(withoutId(wall.kvms(), id), pinned, QByteArray())) {
                return finishYes(Outcome{*onWall, {}}, held);
            }
            settled = true;
            pending = Outcome{};
            QPointer<KvmCertificateReview> self(this);
            base::Result<void> trusted = wall.trustCertificate(id, digest);
            if (self)
                finishYes(Outcome{std::move(trusted), {}}, held);
        });
}

void KvmCertificateReview::giveUp()
{
    if (!busy || settled || !keptFail)
        return;
    Fail fail = std::move(keptFail);
    keptFail = nullptr;
    fail(base::Error("given_up", "The look at the certificate was given up. Nothing was trusted."));
}

std::optional<base::Error> KvmCertificateReview::stillAsRead(const QString& id,
    const std::optional<KvmSeen>& seen) const
{
    const auto& records = wall.kvms();
    const auto at = std::find_if(records.begin(), records.end(), [&](const OwnKvm& each) { return each.id == id; });
    if (at == records.end())
        return unknownDeviceError();
    if (seen && (!sameButLearned(*at, seen->kvm) || wall.passwordChangeCount(id) != seen->passwordChanges))
        return changedMeanwhileError();
    return std::nullopt;
}

void KvmCertificateReview::read(const QString& id, const std::optional<KvmSeen>& seen, Fail fail, Got got)
{
    if (std::optional<base::Error> changed = stillAsRead(id, seen))
        return fail(*changed);
    const auto& records = wall.kvms();
    const OwnKvm record = *std::find_if(records.begin(), records.end(), [&](const OwnKvm& each) { return each.id == id; });
    const QUrl address(record.address);
    if (address.scheme() != u"https" && address.scheme() != u"vncs")
        return fail(base::Error("no_certificate", "This device is reached over plain HTTP, where there is no certificate"));
    keptFail = fail;
    const quint64 asked = generation;
    // The answer counts only for the request under way and a record still at the address asked.
    const auto stillAsked = [this, asked, id, seen, askedAt = record.address, fail]() -> std::optional<OwnKvm> {
        if (asked != generation)
            return std::nullopt;
        if (std::optional<base::Error> changed = stillAsRead(id, seen)) {
            fail(*changed);
            return std::nullopt;
        }
        const auto& now = wall.kvms();
        const OwnKvm current = *std::find_if(now.begin(), now.end(), [&](const OwnKvm& each) { return each.id == id; });
        if (current.address != askedAt) {
            fail(changedMeanwhileError());
            return std::nullopt;
        }
        return current;
    };
    if (address.scheme() == u"vncs") {
        vnc::askCertificate(record.address, vncCertificateTime, this,
            [stillAsked, fail, got](base::Result<vnc::Certificate> shown) {
                const std::optional<OwnKvm> current = stillAsked();
                if (!current)
                    return;
                if (!shown)
                    return fail(shown.error().is("devozid:tls_damaged") ? tlsDamaged()
                                                                        : base::Error("unreachable", "Device is unreachable"));
                got(*current, shown->sha256);
            });
        return;
    }
    if (probe)
        probe.release()->deleteLater();
    probe = std::make_unique<KvmProbe>(limits.connect, limits.transfer, limits.total, limits.redfishTransfer);
    probe->ask(address, [this, stillAsked, fail, got](KvmProbe::Found found) {
        if (probe)
            probe.release()->deleteLater();
        const std::optional<OwnKvm> current = stillAsked();
        if (!current)
            return;
        if (found.family == 5)
            return fail(tlsDamaged());
        if (found.certificate.isEmpty())
            return fail(base::Error("unreachable", "Device is unreachable"));
        got(*current, found.certificate);
    });
}

KvmCertificateReview::Shown KvmCertificateReview::shownOf(const OwnKvm& record, const QByteArray& digest) const
{
    Shown shown;
    shown.remembered = record.known_by_certificate ? record.certificate : QByteArray();
    shown.presented = digest;
    OwnKvm pinned = record;
    pinned.known_by_certificate = true;
    pinned.certificate = digest;
    if (const std::optional<OwnKvm> twin = sameCertificateTwin(withoutId(wall.kvms(), record.id), pinned)) {
        shown.presentedIs = twin->id;
        shown.presentedIsCalled = twin->name.isEmpty() ? authorityOf(*twin) : twin->name;
        shown.presentedSaysSo = !sameKvmCertificate(*twin, pinned);
    }
    return shown;
}

void KvmCertificateReview::finish(std::function<void()> then)
{
    settled = true;
    ++generation;
    keptFail = nullptr;
    answerSoon(this, [this, then = std::move(then)] {
        busy = false;
        then();
    });
}

void KvmCertificateReview::finishYes(Outcome outcome, const std::shared_ptr<std::function<void(Outcome)>>& done)
{
    pending = std::move(outcome);
    finish([this, done] {
        Outcome taken = std::move(*pending);
        pending.reset();
        (*done)(std::move(taken));
    });
}

} // namespace zorv::core
