#include "core/localwall/kvm_editing.h"

#include "core/drivers/vnc/vnc_certificate.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/local_wall.h"
#include "core/localwall/one_sign_in.h"
#include "core/net/answer_soon.h"
#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/rules/vnc_address.h"

#include <QPointer>

#include <algorithm>

namespace zorv::core {

namespace {

base::Error duplicateError()
{
    return base::Error("duplicate", "This device is already on the wall");
}

QByteArray pinOf(const OwnKvm& record)
{
    return record.known_by_certificate ? record.certificate : QByteArray();
}

} // namespace

KvmEditing::KvmEditing(LocalWall& wall, Paces paces, QObject* parent)
    : QObject(parent)
    , wall(wall)
    , paces(std::move(paces))
    , probe(this->paces.connectLimit, this->paces.transferLimit, this->paces.totalLimit,
          this->paces.redfishTransferLimit, this)
{
}

KvmEditing::~KvmEditing() = default;

std::optional<OwnKvm> KvmEditing::recordNow() const
{
    for (const OwnKvm& record : wall.kvms()) {
        if (record.id == id)
            return record;
    }
    return std::nullopt;
}

QList<OwnKvm> KvmEditing::others() const
{
    QList<OwnKvm> list = wall.kvms();
    list.removeIf([&](const OwnKvm& each) { return each.id == id; });
    return list;
}

void KvmEditing::change(const QString& deviceId, Typed typed, std::function<void(Outcome)> answer)
{
    if (busy) {
        answerSoon(this, [answer = std::move(answer)] {
            answer(Outcome{base::Error("busy", "Another KVM is being changed at this moment. Wait for it to finish."),
                {}, {}, {}, false});
        });
        return;
    }
    settled = false;
    busy = true;
    done = std::move(answer);
    id = deviceId;
    const std::optional<OwnKvm> record = recordNow();
    if (!record)
        return fail(unknownDeviceError());
    if (typed.seen
        && (!sameButLearned(*record, typed.seen->kvm) || wall.passwordChangeCount(id) != typed.seen->passwordChanges))
        return fail(changedMeanwhileError());
    const base::Result<QString> name = checkedName(typed.name);
    if (!name)
        return fail(name.error());
    const base::Result<QString> user = checkedUser(typed.user);
    if (!user)
        return fail(user.error());
    if (std::optional<base::Error> wrong = checkedPassword(typed.password))
        return fail(*wrong);
    const base::Result<QString> group = checkedGroup(typed.group);
    if (!group)
        return fail(group.error());

    const bool vncServer = record->kind == u"vnc";
    if (!vncServer && vnc::isAddress(typed.address)) {
        return fail(base::Error("other_family",
            "A KVM is not made a VNC server by a change. Add the VNC server as one of its own."));
    }
    if (!vncServer && vnc::isHalfAddress(typed.address)) {
        return fail(base::Error("invalid",
            "This begins as a VNC server's address does, with vnc or vncs, but not with vnc:// or vncs://. A KVM at "
            "a host of that name is written with https:// before it."));
    }
    if (vncServer) {
        const base::Result<QString> read = vnc::parseAddress(typed.address);
        if (!read)
            return fail(read.error());
        newAddress = QUrl(read.value());
    } else {
        const base::Result<QUrl> read = parseAddress(typed.address);
        if (!read)
            return fail(read.error());
        newAddress = read.value();
    }

    before = *record;
    passwordChanges = wall.passwordChangeCount(id);
    after = before;
    if (!name.value().isEmpty())
        after.name = name.value();
    after.user = user.value().isEmpty() ? QStringLiteral("admin") : user.value();
    after.group = group.value();
    if (typed.noSignalMinutes)
        after.no_signal_minutes = std::clamp(*typed.noSignalMinutes, 0, 1440);
    if (typed.unchangedMinutes)
        after.unchanged_minutes = std::clamp(*typed.unchangedMinutes, 0, 1440);
    after.address = newAddress.toString(QUrl::FullyEncoded);
    password = base::WipedText(typed.password);
    keepBoth = typed.keepBoth;
    saidYesTo = typed.saidYesTo;
    yesWasOnWindowsWord = typed.yesWasOnWindowsWord;
    plainYesFor = typed.plainYesFor;

    const bool moved = after.address != before.address;
    if (moved) {
        for (const OwnKvm& other : others()) {
            if (atSamePlace(other, after))
                return fail(duplicateError());
        }
    }
    if (std::optional<base::Error> clear = notInTheClear(before, after))
        return fail(*clear);
    typedAddress = typed.address;
    if (vncServer && (!saidYesTo.isEmpty() || yesWasOnWindowsWord) && newAddress.scheme() == u"vnc") {
        return fail(base::Error("no_certificate",
            "A vnc:// address shows no certificate, so a yes to one is not for it. Nothing was sent there."));
    }
    goOn(moved);
}

void KvmEditing::goOn(bool moved)
{
    const bool typedPassword = hasTypedPassword();
    if (!moved && !typedPassword && (after.user == before.user || after.kind == u"vnc"))
        return save(false);
    if (after.kind == u"vnc")
        return goOnForAVncServer(moved);
    const bool jetKvm = after.kind == u"jetkvm";
    if (moved && (typedPassword || (jetKvm && !wall.passwordKept(id)))) {
        movedWithoutPassword = !typedPassword;
        if (QUrl(before.address).scheme() == u"https" && newAddress.scheme() == u"http"
            && plainYesFor != newAddress.authority(QUrl::FullyEncoded))
            return finish(plainHttpThere(newAddress));
        if (jetKvm)
            return askBothWays();
        const quint64 asked = generation;
        probe.ask(newAddress, [this, asked](KvmProbe::Found found) {
            if (asked == generation)
                probed(found);
        });
        return;
    }
    // A JetKVM kept over plain HTTP is asked first whether it answers over HTTPS too.
    const std::optional<QUrl> followed = followedHttps();
    if (followed && !followedTried && (!moved || *followed == newAddress)) {
        const quint64 asked = generation;
        probe.askWithFlag(*followed, [this, asked, moved, there = *followed](KvmProbe::Found found) {
            if (asked == generation)
                askedOverHttps(there, found, moved, false);
        });
        return;
    }
    signInWhereItIs(moved);
}

std::optional<QUrl> KvmEditing::followedHttps() const
{
    const QUrl old(before.address);
    if (before.kind != u"jetkvm" || old.scheme() != u"http" || !paces.otherScheme)
        return std::nullopt;
    const std::optional<QUrl> other = paces.otherScheme(old);
    if (!other || other->scheme() != u"https" || other->host() != old.host())
        return std::nullopt;
    return other;
}

void KvmEditing::askedOverHttps(const QUrl& address, const KvmProbe::Found& found, bool moved, bool fromBothWays)
{
    if (!fromBothWays) {
        if (std::optional<base::Error> error = wall.twinCheckFor(id)(QUrl(before.address), found))
            return fail(*error);
    }
    if (found.family != 1 || found.refusal) {
        if (fromBothWays)
            return probed(found);
        followedTried = true;
        return signInWhereItIs(moved);
    }
    OwnKvm onto = after;
    onto.address = address.toString(QUrl::FullyEncoded);
    KvmProbe::pinAsFound(onto, address, found);
    shownThere = found.certificate;
    if (std::optional<base::Error> onWall = KvmAdding::alreadyOnWall(others(), onto, shownThere))
        return fail(*onWall);
    after = onto;
    newAddress = address;
    httpsAnswer = found;
    checked = true;
    if (hasTypedPassword() || movedWithoutPassword)
        return signInAt(address, false);
    keptPasswordTried = true;
    base::Result<std::unique_ptr<OneSignIn>> made = wall.signInAt(id, address, after.user, paces.drivers, found);
    if (!made)
        return fail(made.error());
    identify(std::move(made.value()));
}

KvmEditing::Outcome KvmEditing::plainHttpThere(const QUrl& there) const
{
    return Outcome{base::Error("plain_http_there",
                       "At the new address this device would be spoken to over plain HTTP, where nothing shows who "
                       "answers and its password travels unencrypted"),
        pinOf(before), QByteArray(), there.authority(QUrl::FullyEncoded), false};
}

void KvmEditing::askBothWays()
{
    ways = waysOf(typedAddress, newAddress, paces.otherScheme);
    awaited = ways.other ? 2 : 1;
    const quint64 asked = generation;
    const KvmProbe::Look look = ways.schemeTyped ? KvmProbe::Look::WhereNothingAnswers : KvmProbe::Look::First;
    probe.ask(ways.address, [this, asked](KvmProbe::Found found) {
        if (asked != generation)
            return;
        ways.found = std::move(found);
        if (--awaited == 0)
            bothAnswered();
    }, look);
    if (ways.other) {
        probe.askWithFlag(*ways.other, [this, asked](KvmProbe::Found found) {
            if (asked != generation)
                return;
            ways.otherFound = std::move(found);
            if (--awaited == 0)
                bothAnswered();
        }, look);
    }
}

void KvmEditing::bothAnswered()
{
    const std::optional<QUrl> followed = followedHttps();
    const LocalWall::TwinCheck twin = wall.twinCheckFor(id);
    const auto oldIfFollowed = [&](const QUrl& way) { return followed == way ? QUrl(before.address) : QUrl(); };
    if (ways.address.scheme() == u"https") {
        if (std::optional<base::Error> error = twin(oldIfFollowed(ways.address), ways.found))
            return fail(*error);
    }
    if (ways.other && ways.other->scheme() == u"https") {
        if (std::optional<base::Error> error = twin(oldIfFollowed(*ways.other), ways.otherFound))
            return fail(*error);
    }
    const base::Result<ChosenWay> chosen = chooseWay(ways, QUrl(before.address));
    if (!chosen)
        return fail(chosen.error());
    if (followed && (*followed == ways.address || followed == ways.other))
        followedTried = true;
    newAddress = chosen.value().first;
    after.address = newAddress.toString(QUrl::FullyEncoded);
    if (after.address == before.address)
        return goOn(false);
    for (const OwnKvm& other : others()) {
        if (atSamePlace(other, after))
            return fail(duplicateError());
    }
    if (std::optional<base::Error> clear = notInTheClear(before, after))
        return fail(*clear);
    if (QUrl(before.address).scheme() == u"https" && newAddress.scheme() == u"http"
        && plainYesFor != newAddress.authority(QUrl::FullyEncoded))
        return finish(plainHttpThere(newAddress));
    const KvmProbe::Found& found = chosen.value().second;
    if (followed && newAddress == *followed && found.family == 1 && !found.refusal)
        return askedOverHttps(newAddress, found, true, true);
    probed(found);
}

void KvmEditing::probed(const KvmProbe::Found& found)
{
    if (after.kind == u"proxmox") {
        if (newAddress.scheme() != u"https")
            return fail(base::Error("invalid", "A Proxmox is spoken to over HTTPS alone"));
    } else if (KvmProbe::familyOfKind(after.kind) != found.family) {
        if (!KvmProbe::kindWord(found.family).isEmpty()) {
            return fail(KvmProbe::otherFamilyError(found.family, after.kind, !atSamePlace(before, after)));
        }
        return fail(KvmProbe::foundError(found));
    }
    const bool httpsThere = newAddress.scheme() == u"https";
    KvmProbe::pinAsFound(after, newAddress, found);
    if (httpsThere && before.known_by_certificate && found.certificate == before.certificate) {
        after.known_by_certificate = true;
        after.certificate = before.certificate;
    }
    checked = true;
    shownThere = found.certificate;
    if (std::optional<base::Error> onWall = KvmAdding::alreadyOnWall(others(), after, shownThere))
        return fail(*onWall);
    if (httpsThere) {
        const bool sameIdentity = QUrl(before.address).scheme() == u"https"
            && after.known_by_certificate == before.known_by_certificate && after.certificate == before.certificate;
        const bool coveredByYes = !saidYesTo.isEmpty() && saidYesTo == found.certificate
            && yesWasOnWindowsWord == !after.known_by_certificate;
        if (!sameIdentity && coveredByYes) {
            yesBehind = true;
        } else if (!sameIdentity) {
            if (found.certificate.isEmpty())
                return fail(base::Error("unreachable", "Device is unreachable"));
            const bool knownOtherwise = !before.known_by_certificate || !after.known_by_certificate;
            return finish(Outcome{base::Error("certificate_differs",
                                      knownOtherwise
                                          ? "At the new address this device would be known otherwise than it is known now"
                                          : "What answers at the new address shows another certificate than the one "
                                            "saved for this device"),
                pinOf(before), found.certificate, newAddress.authority(QUrl::FullyEncoded), !after.known_by_certificate});
        }
    }
    signInAt(newAddress, false);
}

void KvmEditing::goOnForAVncServer(bool moved)
{
    if (!moved)
        return signInAt(newAddress, false);
    if (!hasTypedPassword() && wall.passwordKept(id)) {
        if (base::Result<void> movable = wall.checkMove(id, newAddress); !movable)
            return fail(movable.error());
        return fail(base::Error("password_needed",
            "There is nothing to know this device by at another address. Type its password to use it there."));
    }
    movedWithoutPassword = !hasTypedPassword();
    const QString there = newAddress.toString(QUrl::FullyEncoded);
    if (QUrl(before.address).scheme() == u"vncs" && newAddress.scheme() == u"vnc" && plainYesFor != there) {
        return finish(Outcome{base::Error("plain_http_there",
                                  "At the new address this VNC server would be spoken to unencrypted (vnc://), where "
                                  "nothing shows who answers, what is seen and typed can be read on the way, and its "
                                  "password worked out from what goes"),
            pinOf(before), QByteArray(), there, false});
    }
    if (newAddress.scheme() == u"vncs") {
        const quint64 asked = generation;
        vnc::askCertificate(there, paces.drivers.vnc.console.lineOpening, this,
            [this, asked](base::Result<vnc::Certificate> shown) {
                if (asked == generation)
                    vncCertificateCame(std::move(shown));
            });
        return;
    }
    after.known_by_certificate = false;
    after.certificate.clear();
    checked = true;
    signInAt(newAddress, false);
}

void KvmEditing::vncCertificateCame(base::Result<vnc::Certificate> shown)
{
    if (!shown)
        return fail(shown.error());
    const QByteArray digest = shown->sha256;
    const bool onWindowsWord = shown->trusted && digest != before.certificate;
    after.known_by_certificate = !onWindowsWord;
    after.certificate = onWindowsWord ? QByteArray() : digest;
    checked = true;
    shownThere = digest;
    after.kept_beside_twin = false;
    if (keepBoth) {
        const std::optional<OwnKvm> twin = findAnySameDevice(others(), after);
        if (twin && !sameKvmCertificate(*twin, after))
            after.kept_beside_twin = true;
    }
    if (std::optional<base::Error> onWall = KvmAdding::alreadyOnWall(others(), after, digest))
        return fail(*onWall);
    const bool sameIdentity = QUrl(before.address).scheme() == u"vncs"
        && after.known_by_certificate == before.known_by_certificate && after.certificate == before.certificate;
    const bool coveredByYes = saidYesTo == digest && yesWasOnWindowsWord == onWindowsWord;
    if (sameIdentity || coveredByYes) {
        yesBehind = !sameIdentity;
        return signInAt(newAddress, false);
    }
    const bool knownOtherwise = !before.known_by_certificate || onWindowsWord;
    finish(Outcome{base::Error("certificate_differs",
                       knownOtherwise ? "At the new address this device would be known otherwise than it is known now"
                                      : "What answers at the new address shows another certificate than the one saved "
                                        "for this device"),
        pinOf(before), digest, newAddress.toString(QUrl::FullyEncoded), onWindowsWord});
}

void KvmEditing::signInAt(const QUrl& address, bool knownAsBefore)
{
    const OwnKvm& known = knownAsBefore ? before : after;
    const bool typedPassword = hasTypedPassword();
    OneSignIn::Details details{address, after.user, known.known_by_certificate, known.certificate,
        typedPassword ? QString() : identityOf(before), after.node, after.vmid, after.server_place.place,
        after.server_place.among_several};
    QString text = password.view().toString();
    base::Result<std::unique_ptr<OneSignIn>> made =
        OneSignIn::make(after.kind, details, text, paces.drivers, wall.twinCheckFor(id));
    base::WipedText wiped(text);
    if (!made)
        return fail(made.error());
    identify(std::move(made.value()));
}

void KvmEditing::signInWhereItIs(bool moved)
{
    const QUrl there(after.address);
    if (wall.isAsked(id)) {
        if (hasTypedPassword())
            return signInAt(there, true);
        if (moved)
            keptPasswordTried = true;
        base::Result<std::unique_ptr<OneSignIn>> made = wall.signInAt(id, there, after.user, paces.drivers, std::nullopt);
        if (!made)
            return fail(made.error());
        return identify(std::move(made.value()));
    }
    if (moved) {
        if (base::Result<void> movable = wall.checkMove(id, there); !movable)
            return fail(movable.error());
        const quint64 asked = generation;
        probe.askKnowing(there, {before.known_by_certificate, before.certificate},
            [this, asked](KvmProbe::Found found) {
                if (asked != generation)
                    return;
                if (KvmProbe::familyOfKind(after.kind) == found.family && !found.refusal)
                    return save(false);
                base::Error verdict = found.refusal ? base::Error("cert_mismatch",
                                                          "The device now presents a different certificate than the "
                                                          "one saved")
                                                    : KvmProbe::foundError(found);
                if (verdict.codeText() == u"cert_mismatch")
                    verdict = base::Error("password_needed",
                        "This device could not be checked at its new address (" + verdict.messageText()
                            + "). Type its password to save it there all the same.");
                fail(verdict);
            });
        return;
    }
    if (const std::optional<QUrl> https = wall.httpsAddressRefused(id))
        return fail(KvmProbe::httpsOnlyError(*https));
    fail(notAskedYetError());
}

void KvmEditing::identify(std::unique_ptr<OneSignIn> signIn)
{
    if (signingIn)
        signingIn.release()->deleteLater();
    signingIn = std::move(signIn);
    const quint64 asked = generation;
    connect(signingIn.get(), &OneSignIn::waitsForAnotherSignIn, this, [this, asked] {
        if (asked == generation)
            Q_EMIT signInWaits();
    });
    signingIn->identify([this, asked](base::Result<OneSignIn::Said> said) {
        if (asked != generation)
            return;
        if (!said) {
            const QString code = said.error().codeText();
            if (code == u"cert_mismatch" && yesBehind)
                return fail(base::Error("cert_mismatch",
                    "The device now presents a different certificate than the one shown"));
            if (keptPasswordTried && (code == u"cert_mismatch" || code == u"auth_failed" || code == u"no_password"))
                return fail(base::Error("password_needed",
                    "This device could not be checked at its new address (" + said.error().messageText()
                        + "). Type its password to save it there all the same."));
            return fail(said.error());
        }
        const OneSignIn::Said& from = said.value();
        if (after.kind == u"proxmox") {
            after.machine = from.machine;
        } else if (after.kind == u"redfish") {
            after.machine = from.machine;
            after.server_place = ServerPlace{from.place, from.amongSeveral};
            if (from.number)
                after.number = *from.number;
        } else if (after.kind == u"jetkvm") {
            after.number = from.number.value_or(QString());
            if (keepBoth) {
                OwnKvm unmarked = after;
                unmarked.kept_beside_twin = false;
                const std::optional<OwnKvm> twin = findAnySameDevice(others(), unmarked);
                if (twin && !sameKvmCertificate(*twin, unmarked))
                    after.kept_beside_twin = true;
            }
        }
        save(true);
    });
}

void KvmEditing::save(bool signedIn)
{
    const std::optional<OwnKvm> now = recordNow();
    if (!now)
        return fail(unknownDeviceError());
    if (!sameButLearned(*now, before) || wall.passwordChangeCount(id) != passwordChanges)
        return fail(changedMeanwhileError());
    if (checked || after.number != now->number || after.kept_beside_twin != now->kept_beside_twin) {
        if (std::optional<base::Error> onWall = KvmAdding::alreadyOnWall(others(), after, shownThere))
            return fail(*onWall);
    }
    const QString scheme = QUrl(after.address).scheme();
    Saved saved{id, after.name.isEmpty() ? authorityOf(after) : after.name, signedIn,
        scheme == u"http" || scheme == u"vnc", pinOf(after), httpsAnswer.has_value()};
    if (signingIn)
        signingIn.release()->deleteLater();
    std::optional<QString> handed;
    if (hasTypedPassword() || movedWithoutPassword)
        handed = password.view().toString();
    password = base::WipedText();
    settled = true;
    QPointer<KvmEditing> self(this);
    base::Result<void> changed = wall.change(id, after, handed, httpsAnswer);
    if (handed) {
        base::WipedText wiped(*handed);
    }
    if (!self)
        return;
    if (!changed)
        return fail(changed.error());
    finish(Outcome{saved, {}, {}, {}, false});
}

void KvmEditing::giveUp()
{
    if (busy && !settled)
        fail(base::Error("given_up", "The change was given up. Nothing was changed."));
}

void KvmEditing::finish(Outcome outcome)
{
    settled = true;
    ++generation;
    if (signingIn)
        signingIn.release()->deleteLater();
    password = base::WipedText();
    saidYesTo.clear();
    yesWasOnWindowsWord = false;
    plainYesFor.clear();
    keepBoth = false;
    typedAddress.clear();
    shownThere.clear();
    checked = yesBehind = keptPasswordTried = movedWithoutPassword = followedTried = false;
    httpsAnswer.reset();
    ways = AddressWays();
    awaited = 0;
    before = OwnKvm();
    after = OwnKvm();
    newAddress = QUrl();
    waiting = std::move(outcome);
    answerSoon(this, [this] {
        busy = false;
        std::function<void(Outcome)> answer = std::move(done);
        done = nullptr;
        Outcome taken = std::move(*waiting);
        waiting.reset();
        if (answer)
            answer(std::move(taken));
    });
}

} // namespace zorv::core
