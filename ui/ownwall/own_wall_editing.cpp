#include "ui/ownwall/own_wall.h"

#include "core/localwall/local_wall.h"
#include "core/rules/kvm_address.h"
#include "core/rules/vnc_address.h"
#include "core/wall/kvm_probe.h"

// The Edit boxes' saving and removing: one change at a time for the whole program, a yes that
// a saving carries only when it is the yes to exactly what that box was shown at the very
// address typed, and every open box kept told of what the wall now holds.
#include <QCoreApplication>

namespace zorv::ui {

void OwnWall::makeEditing()
{
    editing = std::make_unique<core::KvmEditing>(*localWall, paces);
    connect(editing.get(), &core::KvmEditing::signInWaits, this, [this] {
        for (const QPointer<EditKvmView>& box : std::as_const(editBoxes)) {
            if (box && box.data() == saveTurn.current)
                box->tellSignInWaits();
        }
    });
}

bool OwnWall::reachChanged(const core::KvmEditing::Saved& changed, const core::OwnKvm& asOpened)
{
    const QByteArray pin = asOpened.known_by_certificate ? asOpened.certificate : QByteArray();
    return changed.certificate != pin || (changed.overPlainHttp && !asOpened.inTheClear()) || changed.ontoHttps;
}

bool OwnWall::sameAddress(const QString& typed, const EditKvmView::Offer& offer, bool isVnc)
{
    if (!isVnc) {
        const base::Result<QUrl> read = core::parseAddress(typed);
        return read.ok() && read.value().scheme() == (offer.plainHttp ? u"http" : u"https")
            && read.value().authority(QUrl::FullyEncoded) == offer.address;
    }
    const base::Result<QString> read = core::vnc::parseAddress(typed);
    const QString offered = offer.address.trimmed();
    if (!read.ok() || !core::vnc::isAddress(offered))
        return false;
    const core::vnc::HostAndPort here = core::vnc::hostAndPort(read.value());
    const core::vnc::HostAndPort there = core::vnc::hostAndPort(offered);
    if (here.host != there.host || here.port != there.port)
        return false;
    if (offer.plainHttp)
        return !here.tls && !there.tls && read.value() == offer.address;
    return here.tls && there.tls;
}

void OwnWall::saveAsked(const QPointer<EditKvmView>& box, const QString& machine, const QString& name,
    const QString& address, const QString& user, const QString& password, const QString& group,
    const QByteArray& saidYesTo, bool keepBoth)
{
    if (!mayAnswer(box))
        return;
    const std::optional<core::KvmSeen> asOpened = openedFor(box.data(), machine);
    if (!asOpened)
        return;
    core::KvmEditing::Typed typed;
    typed.name = name;
    typed.address = address;
    typed.user = user;
    typed.password = password;
    typed.group = group;
    typed.keepBoth = keepBoth;
    if (const std::optional<EditKvmView::Watches> watches = box->watchesTyped()) {
        typed.noSignalMinutes = watches->noSignal;
        typed.unchangedMinutes = watches->unchanged;
    }
    std::optional<EditKvmView::Offer> offer = takeOffer(*box);
    if (offer && !offer->address.isEmpty() && offer->machine == machine && offer->presented == saidYesTo
        && sameAddress(address, *offer, asOpened->kvm.kind == u"vnc")) {
        if (offer->plainHttp) {
            typed.plainYesFor = offer->address;
        } else {
            typed.saidYesTo = offer->presented;
            typed.yesWasOnWindowsWord = offer->onWindowsWord;
        }
    } else {
        offer.reset();
    }
    typed.seen = asOpened;
    const bool began = beginOne(saveTurn, editing->isBusy(), box.data());
    box->beginAsking(QStringLiteral("saving"));
    editing->change(machine, std::move(typed),
        [this, box, began, machine, asOpened = *asOpened, offer](core::KvmEditing::Outcome outcome) {
            if (endOne(saveTurn, began, box))
                saved(box, machine, asOpened, offer, std::move(outcome));
        });
}

void OwnWall::saved(const QPointer<EditKvmView>& box, const QString& machine, const core::KvmSeen& asOpened,
    const std::optional<EditKvmView::Offer>& offer, core::KvmEditing::Outcome outcome)
{
    const std::optional<core::KvmSeen> now = kvmNow(machine);
    if (outcome.result.ok()) {
        const core::KvmEditing::Saved& changed = outcome.result.value();
        if (reachChanged(changed, asOpened.kvm) && now) {
            opened.insert(box.data(), *now);
            box->takeSaved(kvmForEditing(now->kvm), changed.ontoHttps);
        } else {
            box->tellSaved(nameForMessages(changed.id, changed.savedAs));
        }
        return;
    }
    const base::Error& error = outcome.result.error();
    if (error.is("certificate_differs")) {
        box->showAtNewAddress(outcome.remembered, outcome.presented, outcome.newAddress, outcome.onWindowsWord);
        box->retypeAddress(outcome.newAddress);
        keepOffer(*box, EditKvmView::Offer{machine, outcome.presented, outcome.newAddress, outcome.onWindowsWord, false});
    } else if (error.is("plain_http_there")) {
        box->showPlainHttpThere(outcome.remembered, outcome.newAddress);
        const bool isVnc = asOpened.kvm.kind == u"vnc";
        box->retypeAddress(isVnc ? outcome.newAddress : QStringLiteral("http://") + outcome.newAddress);
        keepOffer(*box, EditKvmView::Offer{machine, QByteArray(), outcome.newAddress, false, true});
    } else if (error.is("given_up")) {
        box->gaveUp();
        if (offer)
            keepOffer(*box, *offer);
    } else if (!refill(*box, machine, error)) {
        const std::optional<QUrl> https = core::KvmProbe::httpsAddressFromRefusal(error);
        box->refuse(error.messageText(), isSameDeviceRefusal(error),
            https ? https->toString(QUrl::FullyEncoded) : QString());
    }
}

void OwnWall::removeAsked(const QPointer<EditKvmView>& box, const QString& machine)
{
    if (!mayAnswer(box))
        return;
    const QString called = box->called();
    box->beginAsking(QStringLiteral("removing"));
    // The question told what becomes of a guest's boot order: asked about another, it is asked again.
    if (const std::optional<core::KvmSeen> now = kvmNow(machine)) {
        const EditKvmView::Kvm shown = kvmForEditing(now->kvm);
        if (shown.bootOrderWas != box->bootOrderWas() || shown.bootOrderWritten != box->bootOrderWritten()) {
            opened.insert(box.data(), *now);
            box->fillAnew(shown, QCoreApplication::translate(
                                     "OwnWall", "The guest's boot order changed meanwhile: read the question again."));
            return;
        }
    }
    const base::Result<void> removed = localWall->remove(machine);
    if (!box)
        return;
    if (!removed.ok())
        box->refuse(removed.error().messageText(), false, QString());
    else
        box->tellRemoved(called);
}

} // namespace zorv::ui
