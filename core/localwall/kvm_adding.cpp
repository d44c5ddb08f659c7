#include "core/localwall/kvm_adding.h"

#include "core/drivers/vnc/vnc_certificate.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/local_wall.h"
#include "core/localwall/one_sign_in.h"
#include "core/localwall/proxmox_host_check.h"
#include "core/net/answer_soon.h"
#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/rules/vnc_address.h"

#include <QPointer>

namespace zorv::core {

namespace {

const QStringList genericNames{QStringLiteral("glkvm"), QStringLiteral("pikvm"), QStringLiteral("localhost"),
    QStringLiteral("localhost.localdomain")};

// The name a device gives itself, unless it is a maker's default; then its address's authority.
QString learnedName(const QString& reported, const QUrl& address)
{
    const QString lowered = reported.toLower();
    QString name = lowered.isEmpty() || genericNames.contains(lowered) ? address.authority(QUrl::FullyEncoded)
                                                                       : reported;
    if (name.size() > 80)
        name.truncate(name.at(79).isHighSurrogate() ? 79 : 80);
    return name;
}

// The adding met one certificate on a connection and another on a later one.
base::Error anotherCertificate()
{
    return base::Error("cert_mismatch",
        "The device showed one certificate and then another while it was being added, so nothing was sent to it "
        "(something may stand between this PC and the device). Nothing was added.");
}

// A refused sign-in in the words of what was just typed: a VNC server asks a password alone, and
// no user name.
base::Error typedSignInRefusal(const QString& kind, const base::Error& error)
{
    if (kind == u"vnc" && error.is("auth_failed"))
        return base::Error("auth_failed", "Login rejected - check the password");
    return error;
}

// Marks the record kept beside a record that says it is the same device without sharing its pin.
void keepBesideTwin(OwnKvm& record, const QList<OwnKvm>& records)
{
    const std::optional<OwnKvm> twin = findAnySameDevice(records, record);
    if (twin && !sameKvmCertificate(*twin, record))
        record.kept_beside_twin = true;
}

} // namespace

KvmAdding::KvmAdding(LocalWall& wall, Paces paces, QObject* parent)
    : QObject(parent)
    , wall(wall)
    , paces(std::move(paces))
    , probe(this->paces.connectLimit, this->paces.transferLimit, this->paces.totalLimit,
          this->paces.redfishTransferLimit, this)
{
}

KvmAdding::~KvmAdding() = default;

void KvmAdding::add(const Typed& typed, Done answer)
{
    if (busy) {
        answerSoon(this, [answer = std::move(answer)] {
            answer(base::Error("busy", "Another KVM is being added at this moment. Wait for it to finish."));
        });
        return;
    }
    busy = true;
    finishing = false;
    done = std::move(answer);

    const base::Result<QString> name = checkedName(typed.name);
    if (!name)
        return finish(name.error());
    const base::Result<QString> user = checkedUser(typed.user);
    if (!user)
        return finish(user.error());
    if (std::optional<base::Error> wrong = checkedPassword(typed.password))
        return finish(*wrong);
    const base::Result<QString> group = checkedGroup(typed.group);
    if (!group)
        return finish(group.error());

    record = OwnKvm();
    record.asked = true;
    record.name = name.value();
    record.user = user.value().isEmpty() ? QStringLiteral("admin") : user.value();
    record.group = group.value();
    QString typedPassword = typed.password;
    password = base::WipedText(typedPassword);
    keepBoth = typed.keepBoth;

    if (vnc::isAddress(typed.address)) {
        const base::Result<QString> read = vnc::parseAddress(typed.address);
        if (!read)
            return finish(read.error());
        return vncServer(read.value());
    }

    const base::Result<QUrl> read = parseAddress(typed.address);
    if (!read)
        return finish(read.error());
    address = read.value();
    record.address = address.toString(QUrl::FullyEncoded);
    if (std::optional<base::Error> onWall = alreadyOnWall(wall.kvms(), record, {}))
        return finish(*onWall);
    ways = waysOf(typed.address, address, paces.otherScheme);
    awaited = ways.other ? 2 : 1;
    const quint64 asked = turn;
    // Typed without a scheme, the address may be a VNC server's: it is looked at before any
    // question goes there. A typed scheme asks for a web server, which never greets.
    const KvmProbe::Look look = ways.schemeTyped ? KvmProbe::Look::WhereNothingAnswers : KvmProbe::Look::First;
    probe.ask(address, [this, asked](KvmProbe::Found found) {
        if (asked != turn)
            return;
        ways.found = std::move(found);
        probed(asked);
    }, look);
    if (ways.other) {
        probe.askWithFlag(*ways.other, [this, asked](KvmProbe::Found found) {
            if (asked != turn)
                return;
            ways.otherFound = std::move(found);
            probed(asked);
        }, look);
    }
}

void KvmAdding::probed(quint64 asked)
{
    if (--awaited > 0)
        return;
    const LocalWall::TwinCheck twin = wall.twinCheckFor(QString());
    // A VNC server found there is checked as one, at its own address, once it is read as one.
    if (address.scheme() == u"https" && !ways.found.vncAddress) {
        if (std::optional<base::Error> error = twin(QUrl(), ways.found))
            return finish(*error);
    }
    if (ways.other && ways.other->scheme() == u"https") {
        if (std::optional<base::Error> error = twin(QUrl(), ways.otherFound))
            return finish(*error);
    }
    const base::Result<ChosenWay> chosen = chooseWay(ways, std::nullopt);
    if (!chosen)
        return finish(chosen.error());
    // Nothing usable answered the way chosen: the way that may tell what did is asked in full,
    // once, and the ways are weighed again with its answer in the other's place.
    if (!askedAgain) {
        if (const std::optional<QUrl> again = secondWayOf(ways, chosen.value().second)) {
            askedAgain = true;
            awaited = 1;
            // The port of an HTTPS address that answered in the clear may be a VNC server's
            // whose greeting came late: it is looked at before any question goes there.
            const KvmProbe::Look look = ways.found.noTls && again->port() == ways.address.port(443)
                ? KvmProbe::Look::First
                : KvmProbe::Look::WhereNothingAnswers;
            return probe.ask(*again, [this, asked, again](KvmProbe::Found found) {
                if (asked != turn)
                    return;
                ways.other = *again;
                ways.otherFound = std::move(found);
                probed(asked);
            }, look);
        }
    }
    // What answered where nothing usable did: the way asked again in full, HTTP of no KVM there
    // (a Proxmox VE host is told as one).
    const KvmProbe::Found& found = chosen.value().second;
    if (found.family == 4 && askedAgain && ways.other && ways.otherFound.family == 3)
        return whatElseAnswers(*ways.other, ways.otherFound);
    address = chosen.value().first;
    record.address = address.toString(QUrl::FullyEncoded);
    if (found.family == 3)
        return whatElseAnswers(address, found);
    kindFound(found);
}

void KvmAdding::whatElseAnswers(const QUrl& at, const KvmProbe::Found& found)
{
    if (at.scheme() != u"https" || found.vncAddress || found.httpsAddress || found.certificate.isEmpty()
        || found.refusal)
        return kindFound(found);
    const quint64 asked = turn;
    proxmoxHost = std::make_unique<ProxmoxHostCheck>(at, found.certificate, paces.connectLimit + paces.transferLimit);
    proxmoxHost->ask([this, asked, at, found](bool isProxmox) {
        if (asked != turn)
            return;
        if (proxmoxHost)
            proxmoxHost.release()->deleteLater();
        if (isProxmox)
            return finish(proxmoxHostError(at));
        kindFound(found);
    });
}

void KvmAdding::vncServer(const QString& vncAddress)
{
    record.kind = QStringLiteral("vnc");
    record.address = vncAddress;
    record.known_by_certificate = false;
    record.certificate.clear();
    address = QUrl(vncAddress);
    if (std::optional<base::Error> onWall = alreadyOnWall(wall.kvms(), record, {}))
        return finish(*onWall);
    if (!vnc::hostAndPort(record.address).tls)
        return signIn();
    const quint64 asked = turn;
    vnc::askCertificate(record.address, paces.drivers.vnc.console.lineOpening, this,
        [this, asked](base::Result<vnc::Certificate> shown) {
            if (asked == turn)
                vncCertificateCame(std::move(shown));
        });
}

void KvmAdding::kindFound(const KvmProbe::Found& found)
{
    if (found.refusal)
        return finish(anotherCertificate());
    // A VNC server's address typed as a KVM's: it is added as what it is. Where https:// was
    // typed, only inside TLS: one that answers there in the clear is sent nothing until the
    // user says yes to its vnc:// address.
    if (found.family == 3 && found.vncAddress && !found.httpsAddress) {
        const base::Result<QString> taken =
            KvmProbe::vncServerToAdd(found, ways.schemeTyped && ways.address.scheme() == u"https");
        if (!taken)
            return finish(taken.error());
        seen = found.certificate;
        return vncServer(taken.value());
    }
    const QString kind = KvmProbe::kindWord(found.family);
    if (kind.isEmpty()) {
        if (found.family == 3 && found.httpsAddress)
            return finish(KvmProbe::httpsOnlyError(*found.httpsAddress));
        return finish(KvmProbe::foundError(found));
    }
    record.kind = kind;
    KvmProbe::pinAsFound(record, address, found);
    seen = found.certificate;
    if (std::optional<base::Error> onWall = alreadyOnWall(wall.kvms(), record, seen))
        return finish(*onWall);
    signIn();
}

void KvmAdding::vncCertificateCame(base::Result<vnc::Certificate> shown)
{
    if (!shown)
        return finish(shown.error());
    // Found behind TLS by the probe's look: the server is held to the certificate it showed there.
    if (!seen.isEmpty() && seen != shown->sha256)
        return finish(anotherCertificate());
    record.known_by_certificate = !shown->trusted;
    record.certificate = shown->trusted ? QByteArray() : shown->sha256;
    seen = shown->sha256;
    if (keepBoth)
        keepBesideTwin(record, wall.kvms());
    if (std::optional<base::Error> onWall = alreadyOnWall(wall.kvms(), record, seen))
        return finish(*onWall);
    signIn();
}

void KvmAdding::signIn()
{
    // The sign-in's connections are held to the certificate the probe met, also where the
    // record is left to the system's checks: the password goes to that device or to none.
    const bool held = address.scheme() == u"https" && !seen.isEmpty();
    const OneSignIn::Details details{address, record.user, record.known_by_certificate || held,
        held ? seen : record.certificate, {}, {}, 0, {}, false};
    QString text = password.view().toString();
    OneSignIn::forgetPacing(record.kind, details, text, paces.drivers);
    base::Result<std::unique_ptr<OneSignIn>> made =
        OneSignIn::make(record.kind, details, text, paces.drivers, wall.twinCheckFor(QString()));
    base::WipedText wiped(text);
    if (!made)
        return finish(made.error());
    signingIn = std::move(made.value());
    const quint64 asked = turn;
    signingIn->identify([this, asked](base::Result<OneSignIn::Said> said) {
        if (asked != turn)
            return;
        if (!said) {
            if (said.error().codeText() == u"cert_mismatch")
                return finish(anotherCertificate());
            return finish(typedSignInRefusal(record.kind, said.error()));
        }
        const OneSignIn::Said& from = said.value();
        if (record.name.isEmpty())
            record.name = learnedName(from.name, address);
        record.number = from.number.value_or(QString());
        record.machine = from.machine;
        record.server_place = ServerPlace{from.place, from.amongSeveral};
        if (keepBoth && record.kind != u"redfish")
            keepBesideTwin(record, wall.kvms());
        if (std::optional<base::Error> onWall = alreadyOnWall(wall.kvms(), record, seen))
            return finish(*onWall);
        if (signingIn)
            signingIn.release()->deleteLater();
        QString text = password.view().toString();
        password = base::WipedText();
        finishing = true;
        const OwnKvm adding = record;
        QPointer<KvmAdding> self(this);
        const base::Result<QString> id = wall.add(adding, text);
        base::WipedText wiped(text);
        if (!self)
            return;
        if (!id)
            return finish(id.error());
        const QString scheme = address.scheme();
        finish(Added{id.value(), adding.name, from.firstText, from.secondText,
            scheme == u"http" || scheme == u"vnc", adding.known_by_certificate ? adding.certificate : QByteArray()});
    });
}

void KvmAdding::giveUp()
{
    if (busy && !finishing)
        finish(base::Error("given_up", "The adding was given up. Nothing was added."));
}

void KvmAdding::finish(base::Result<Added> result)
{
    finishing = true;
    if (signingIn)
        signingIn.release()->deleteLater();
    ++turn;
    password = base::WipedText();
    keepBoth = false;
    record = OwnKvm();
    address = QUrl();
    ways = AddressWays();
    awaited = 0;
    askedAgain = false;
    if (proxmoxHost)
        proxmoxHost.release()->deleteLater();
    seen.clear();
    answerSoon(this, [this, result = std::move(result)]() mutable {
        busy = false;
        Done answer = std::move(done);
        done = nullptr;
        if (answer)
            answer(std::move(result));
    });
}

std::optional<base::Error> KvmAdding::alreadyOnWall(const QList<OwnKvm>& records, const OwnKvm& record,
    const QByteArray& seen)
{
    for (const OwnKvm& other : records) {
        if (atSamePlace(other, record))
            return base::Error("duplicate", "This device is already on the wall");
    }
    if (!seen.isEmpty()) {
        OwnKvm pinned = record;
        pinned.known_by_certificate = true;
        pinned.certificate = seen;
        for (const OwnKvm& other : records) {
            if (sameKvmCertificate(other, pinned))
                return sameDeviceError(other, true);
        }
    }
    if (const std::optional<OwnKvm> twin = findAnySameDevice(records, record))
        return sameDeviceError(*twin, sameKvmCertificate(*twin, record));
    return std::nullopt;
}

} // namespace zorv::core
