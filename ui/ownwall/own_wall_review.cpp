#include "ui/ownwall/own_wall.h"

#include "core/localwall/local_wall.h"
#include "core/rules/kvm_address.h"
#include "ui/lock/app_lock.h"

#include <QCoreApplication>

// The Edit boxes' side of the own wall: opening a box on a KVM, reviewing and trusting its
// certificate one look at a time for the whole program, and the offers by which a yes is taken
// only for exactly the comparison shown to that box.
namespace zorv::ui {

EditKvmView::Kvm OwnWall::kvmForEditing(const core::OwnKvm& record)
{
    EditKvmView::Kvm shown;
    const QUrl address(record.address);
    shown.machine = record.id;
    shown.called = record.name.isEmpty() ? core::authorityOf(record) : record.name;
    shown.calledInASentence = core::kvmCalled(record);
    shown.name = record.name;
    shown.address = record.address;
    if (address.scheme() == u"https") {
        shown.address = address.authority(QUrl::FullyEncoded);
        if (record.kind == u"proxmox" && address.port() < 0)
            shown.address += QStringLiteral(":443");
    }
    shown.user = record.user;
    shown.group = record.group;
    shown.family = record.kind;
    shown.certificate = record.known_by_certificate ? core::certificateText(record.certificate) : QString();
    shown.overPlainHttp = record.inTheClear();
    shown.https = address.scheme() == u"https";
    shown.watchable = record.kind != u"redfish" && record.kind != u"proxmox";
    shown.noSignalMinutes = record.no_signal_minutes;
    shown.unchangedMinutes = record.unchanged_minutes;
    if (record.kind == u"proxmox" && record.boot_order_was) {
        shown.bootOrderWas = record.boot_order_was->order;
        shown.bootOrderWritten = record.boot_order_was->written;
    }
    return shown;
}

void OwnWall::serve(EditKvmView& box)
{
    const QPointer<EditKvmView> guarded(&box);
    editBoxes.append(guarded);
    connect(&box, &EditKvmView::openAsked, this,
        [this, guarded](const QString& machine, bool review) { openEditing(guarded, machine, review); });
    connect(&box, &EditKvmView::saveAsked, this,
        [this, guarded](const QString& machine, const QString& name, const QString& address, const QString& user,
            const QString& password, const QString& group, const QByteArray& saidYesTo, bool keepBoth) {
            saveAsked(guarded, machine, name, address, user, password, group, saidYesTo, keepBoth);
        });
    connect(&box, &EditKvmView::removeAsked, this,
        [this, guarded](const QString& machine) { removeAsked(guarded, machine); });
    connect(&box, &EditKvmView::reviewAsked, this,
        [this, guarded](const QString& machine) { reviewAsked(guarded, machine); });
    connect(&box, &EditKvmView::trustAsked, this,
        [this, guarded](const QString& machine, const QByteArray& presented) { trustAsked(guarded, machine, presented); });
    connect(&box, &EditKvmView::giveUpAsked, this, [this, guarded](bool closes) { closing(guarded, closes); });
    EditKvmView* const key = &box;
    connect(&box, &QObject::destroyed, this, [this, key] {
        releaseBox(key);
        opened.remove(key);
        offers.remove(key);
    });
}

bool OwnWall::mayAnswer(const QPointer<EditKvmView>& box) const
{
    return box && !(appLock && appLock->restricted());
}

std::optional<core::KvmSeen> OwnWall::kvmNow(const QString& id) const
{
    for (const core::OwnKvm& record : localWall->kvms()) {
        if (record.id == id)
            return core::KvmSeen{record, localWall->passwordChangeCount(id)};
    }
    return std::nullopt;
}

std::optional<core::KvmSeen> OwnWall::openedFor(EditKvmView* box, const QString& id) const
{
    const auto entry = opened.constFind(box);
    if (entry == opened.cend() || entry->kvm.id != id)
        return std::nullopt;
    return *entry;
}

void OwnWall::openEditing(const QPointer<EditKvmView>& box, const QString& machine, bool review)
{
    if (!mayAnswer(box) || box->isBusy())
        return;
    const std::optional<core::KvmSeen> now = kvmNow(machine);
    if (!now)
        return;
    opened.insert(box.data(), *now);
    offers.remove(box.data());
    const EditKvmView::Kvm shown = kvmForEditing(now->kvm);
    box->open(shown, review && (shown.https || shown.address.startsWith(u"vncs://")));
}

bool OwnWall::beginOne(Turn& turn, bool workerBusy, EditKvmView* box)
{
    if (!workerBusy) {
        turn.current = box;
        return true;
    }
    turn.waiting.append(QPointer<EditKvmView>(box));
    return false;
}

bool OwnWall::endOne(Turn& turn, bool began, const QPointer<EditKvmView>& box)
{
    if (began) {
        turn.current = nullptr;
        return !box.isNull();
    }
    const qsizetype at = turn.waiting.indexOf(box);
    if (at < 0 || box.isNull())
        return false;
    turn.waiting.removeAt(at);
    return true;
}

void OwnWall::keepOffer(EditKvmView& box, const EditKvmView::Offer& offer)
{
    const std::optional<EditKvmView::Offer> shown = box.offered();
    if (shown && *shown == offer)
        offers.insert(&box, offer);
    else
        offers.remove(&box);
}

std::optional<EditKvmView::Offer> OwnWall::takeOffer(EditKvmView& box)
{
    const std::optional<EditKvmView::Offer> kept =
        offers.contains(&box) ? std::optional(offers.take(&box)) : std::nullopt;
    const std::optional<EditKvmView::Offer> yes = box.saidYes();
    if (kept && yes && *yes == *kept)
        return kept;
    return std::nullopt;
}

void OwnWall::tellReview(EditKvmView& box, const core::KvmCertificateReview::Shown& shown)
{
    QString calledBy;
    bool saysSo = false;
    if (!shown.presentedIs.isEmpty() || !shown.presentedIsCalled.isEmpty()) {
        calledBy = nameForMessages(shown.presentedIs, shown.presentedIsCalled);
        saysSo = shown.presentedSaysSo;
    }
    box.showReview(shown.remembered, shown.presented, calledBy, saysSo);
    keepOffer(box, EditKvmView::Offer{box.machine(), shown.presented, QString(), false, false});
}

bool OwnWall::refill(EditKvmView& box, const QString& machine, const base::Error& error)
{
    if (!error.is("conflict"))
        return false;
    const std::optional<core::KvmSeen> now = kvmNow(machine);
    if (!now)
        return false;
    opened.insert(&box, *now);
    box.fillAnew(kvmForEditing(now->kvm),
        error.messageText() + u' '
            + QCoreApplication::translate("OwnWall", "The fields were filled in again with what is saved now."));
    return true;
}

void OwnWall::reviewAsked(const QPointer<EditKvmView>& box, const QString& machine)
{
    if (!mayAnswer(box))
        return;
    const std::optional<core::KvmSeen> seen = openedFor(box.data(), machine);
    if (!seen)
        return;
    offers.remove(box.data());
    const bool began = beginOne(reviewTurn, reviewing->isBusy(), box.data());
    box->beginAsking(QStringLiteral("looking"));
    reviewing->askCertificates(machine,
        [this, box, began, machine](base::Result<core::KvmCertificateReview::Shown> shown) {
            if (!endOne(reviewTurn, began, box))
                return;
            if (shown.ok()) {
                tellReview(*box, shown.value());
            } else if (shown.error().is("given_up")) {
                box->gaveUp();
            } else if (!refill(*box, machine, shown.error())) {
                box->refuse(shown.error().messageText(), false, QString());
            }
        },
        seen);
}

void OwnWall::trustAsked(const QPointer<EditKvmView>& box, const QString& machine, const QByteArray& presented)
{
    if (!mayAnswer(box))
        return;
    const std::optional<core::KvmSeen> seen = openedFor(box.data(), machine);
    const auto kept = offers.constFind(box.data());
    const std::optional<EditKvmView::Offer> yes = box->saidYes();
    if (!seen || kept == offers.cend() || !kept->address.isEmpty() || kept->machine != machine
        || kept->presented != presented || !yes || *yes != *kept)
        return;
    const EditKvmView::Offer offer = offers.take(box.data());
    const bool began = beginOne(reviewTurn, reviewing->isBusy(), box.data());
    box->beginAsking(QStringLiteral("trusting"));
    reviewing->trust(machine, offer.presented,
        [this, box, began, machine, offer](core::KvmCertificateReview::Outcome outcome) {
            if (!endOne(reviewTurn, began, box))
                return;
            if (outcome.result.ok()) {
                box->tellTrusted(nameForMessages(machine, box->called()));
                return;
            }
            const base::Error& error = outcome.result.error();
            if (error.is("cert_mismatch") && !outcome.shown.presented.isEmpty()) {
                tellReview(*box, outcome.shown);
            } else if (error.is("given_up")) {
                box->gaveUp();
                keepOffer(*box, offer);
            } else if (!refill(*box, machine, error)) {
                box->refuse(error.messageText(), false, QString());
                keepOffer(*box, offer);
            }
        },
        seen);
}

void OwnWall::closing(const QPointer<EditKvmView>& box, bool closes)
{
    if (!box)
        return;
    if (closes) {
        tellAsItCloses(*box);
        releaseBox(box.data());
        offers.remove(box.data());
        return;
    }
    if (saveTurn.current == box.data())
        editing->giveUp();
    if (reviewTurn.current == box.data())
        reviewing->giveUp();
}

void OwnWall::tellAsItCloses(EditKvmView& box)
{
    if (saveTurn.current == &box) {
        const std::optional<core::KvmEditing::Outcome>& finished = editing->finishedOutcome();
        const auto asOpened = opened.constFind(&box);
        if (finished && finished->result.ok() && asOpened != opened.cend()) {
            const core::KvmEditing::Saved& changed = finished->result.value();
            const bool known = reachChanged(changed, asOpened->kvm);
            box.tellSavedAsItClosed(nameForMessages(changed.id, changed.savedAs), known,
                known ? core::certificateText(changed.certificate) : QString(), known && changed.overPlainHttp);
        }
    }
    if (reviewTurn.current != &box)
        return;
    const std::optional<core::KvmCertificateReview::Outcome>& finished = reviewing->finishedOutcome();
    if (finished && finished->result.ok())
        box.tellTrustedAsItClosed(nameForMessages(box.machine(), box.called()));
}

void OwnWall::releaseBox(EditKvmView* box)
{
    release(saveTurn, box, [this] {
        editing.reset();
        makeEditing();
    });
    release(reviewTurn, box,
        [this] { reviewing = std::make_unique<core::KvmCertificateReview>(*localWall, reviewLimits()); });
}

void OwnWall::release(Turn& turn, EditKvmView* box, const std::function<void()>& freshWorker)
{
    turn.waiting.removeIf([box](const QPointer<EditKvmView>& waiting) { return waiting.data() == box; });
    if (turn.current != box)
        return;
    turn.current = nullptr;
    freshWorker();
    const QList<QPointer<EditKvmView>> waited = std::exchange(turn.waiting, {});
    for (const QPointer<EditKvmView>& waiting : waited) {
        if (waiting)
            waiting->gaveUp();
    }
}

void OwnWall::wallChanged()
{
    editBoxes.removeIf([](const QPointer<EditKvmView>& box) { return box.isNull(); });
    const QList<QPointer<EditKvmView>> boxes = editBoxes;
    for (const QPointer<EditKvmView>& box : boxes) {
        if (!box || box->machine().isEmpty())
            continue;
        if (const std::optional<core::KvmSeen> now = kvmNow(box->machine())) {
            const EditKvmView::Kvm shown = kvmForEditing(now->kvm);
            box->rename(shown.called, shown.calledInASentence);
        } else {
            box->markGone();
        }
    }
}

} // namespace zorv::ui
