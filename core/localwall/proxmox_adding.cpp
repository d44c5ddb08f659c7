#include "core/localwall/proxmox_adding.h"

#include "base/wipe.h"
#include "base/wiped_text.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/localwall/kvm_certificate_review.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/local_wall.h"
#include "core/localwall/one_sign_in.h"
#include "core/net/answer_soon.h"
#include "core/rules/kvm_address.h"
#include "core/rules/names.h"
#include "core/store/own_kvm.h"

#include <QPointer>

namespace zorv::core {

namespace {

QStringView secretView(const ProxmoxAdding::Secret& secret)
{
    return secret ? secret->view() : QStringView();
}

// A buffer of its own holding the secret, for a hand-over to what takes its characters and
// wipes them (a copy of a shared string would leave them in the shared one).
QString ownCopy(const ProxmoxAdding::Secret& secret)
{
    const QStringView view = secretView(secret);
    return QString(view.constData(), view.size());
}

base::Error busyAsking()
{
    return base::Error("busy", "A Proxmox is being asked already. Wait for it to finish.");
}

// A refused token in the words of one just typed: nothing is saved yet.
base::Error typedTokenRefusal(const base::Error& error)
{
    if (error.is("auth_failed"))
        return base::Error("auth_failed", "Proxmox does not take this API token - check the token's ID and secret");
    return error;
}

base::Error otherCertificate()
{
    return base::Error("cert_mismatch",
                       "This Proxmox shows another certificate than its guests on the wall are known by: nothing was sent "
                       "to it. Where that certificate is the Proxmox's own, look at it on one of their cards and say yes "
                       "to it there (what shows it is still asked whether it is a Proxmox before the token goes); then "
                       "list its guests again.");
}

OwnKvm guestRecord(const QUrl& host, qint64 vmid)
{
    OwnKvm record;
    record.kind = QStringLiteral("proxmox");
    record.address = host.toString(QUrl::FullyEncoded);
    record.vmid = vmid;
    return record;
}

bool sameWay(const DeviceAsker::Where& a, const DeviceAsker::Where& b)
{
    return a.pinned == b.pinned && a.pin == b.pin;
}

} // namespace

// The shared state of one request.
struct ProxmoxAdding::Out {
    std::function<void(base::Result<Offered>)> listed;
    std::function<void(base::Result<Added>)> added;
    Typed typed;
    std::optional<proxmox::Address> address;
    QList<DeviceAsker::Where> toTry;
    bool hadGuests = false;
    std::unique_ptr<ProxmoxDevice, void (*)(ProxmoxDevice*)> device{nullptr, [](ProxmoxDevice* d) { d->deleteLater(); }};
    std::unique_ptr<OneSignIn, void (*)(OneSignIn*)> signIn{nullptr, [](OneSignIn* s) { s->deleteLater(); }};
    bool givenUp = false;
};

ProxmoxAdding::Secret ProxmoxAdding::keptSecret(QString& typed)
{
    return std::make_shared<const base::WipedText>(typed);
}

ProxmoxAdding::ProxmoxAdding(LocalWall& wall, const DriverPaces& paces, QObject* parent)
    : QObject(parent), wall(wall), paces(paces)
{
}

ProxmoxAdding::~ProxmoxAdding()
{
    letGo();
}

template <typename T>
void ProxmoxAdding::refuseSoon(std::function<void(base::Result<T>)> answer, base::Error error)
{
    answerSoon(this, [answer = std::move(answer), error = std::move(error)] { answer(error); });
}

QList<DeviceAsker::Where> ProxmoxAdding::knownCertificates(const QUrl& host) const
{
    const OwnKvm place = guestRecord(host, 0);
    QList<DeviceAsker::Where> ways;
    for (const OwnKvm& record : wall.kvms()) {
        if (record.kind != QLatin1String("proxmox"))
            continue;
        OwnKvm hostOnly = record;
        hostOnly.vmid = 0;
        if (!atSamePlace(hostOnly, place))
            continue;
        const DeviceAsker::Where way{host, record.known_by_certificate,
                                     record.known_by_certificate ? record.certificate : QByteArray()};
        if (std::none_of(ways.begin(), ways.end(), [&](const DeviceAsker::Where& w) { return sameWay(w, way); }))
            ways.append(way);
    }
    return ways;
}

void ProxmoxAdding::list(const Typed& typed, std::function<void(base::Result<Offered>)> answer)
{
    if (busy)
        return refuseSoon(std::move(answer), busyAsking());
    const base::Result<proxmox::Address> address = proxmox::readTypedAddress(typed.address);
    if (!address)
        return refuseSoon(std::move(answer), address.error());
    if (const base::Result<QString> user = checkedUser(typed.tokenId); !user)
        return refuseSoon(std::move(answer), user.error());
    if (!proxmox::isTokenId(typed.tokenId) || !proxmox::isTokenSecret(secretView(typed.secret)))
        return refuseSoon(std::move(answer), proxmox::tokenFormError());
    if (const base::Result<QString> group = checkedGroup(typed.group); !group)
        return refuseSoon(std::move(answer), group.error());

    busy = true;
    shown.clear();
    auto out = std::make_shared<Out>();
    out->listed = std::move(answer);
    out->typed = typed;
    out->address = *address;
    current = out;
    out->toTry = knownCertificates(address->host);
    out->hadGuests = !out->toTry.isEmpty();
    if (out->hadGuests)
        listAt(out, out->toTry.takeFirst(), false);
    else
        listAt(out, DeviceAsker::Where{address->host, false, {}}, true);
}

void ProxmoxAdding::listAt(const std::shared_ptr<Out>& out, const DeviceAsker::Where& where, bool mayTakeShown)
{
    out->device.reset();
    ProxmoxDevice::forgetTries(where.address, out->typed.tokenId, secretView(out->typed.secret), paces.proxmox);
    const ProxmoxDevice::Guest host{where.address, QString(), 0, out->typed.tokenId, where.pinned, where.pin, QString(),
                                    std::nullopt};
    QString secret = ownCopy(out->typed.secret);
    out->device.reset(new ProxmoxDevice(host, secret, paces.proxmox));
    ProxmoxDevice* device = out->device.get();
    device->listing([self = QPointer<ProxmoxAdding>(this), out, where, mayTakeShown](base::Result<proxmox::Listing> got) {
        if (self && !out->givenUp)
            self->listed(out, where, mayTakeShown, std::move(got));
    });
}

void ProxmoxAdding::listed(const std::shared_ptr<Out>& out, const DeviceAsker::Where& where, bool mayTakeShown,
                           base::Result<proxmox::Listing> listing)
{
    if (!listing) {
        const base::Error& error = listing.error();
        const bool ofTheCertificate = error.is("cert_mismatch") || error.is("cert_invalid");
        if (ofTheCertificate && out->hadGuests) {
            if (!out->toTry.isEmpty())
                return listAt(out, out->toTry.takeFirst(), false);
            auto answer = std::move(out->listed);
            letGo();
            return answer(otherCertificate());
        }
        const QByteArray refused = out->device ? out->device->refusedCertificate() : QByteArray();
        if (mayTakeShown && error.is("cert_invalid") && refused.size() == 32) {
            // The token goes to a certificate this system does not trust only once the user saw
            // that very certificate and said yes to it.
            if (out->typed.saidYesTo == refused)
                return listAt(out, DeviceAsker::Where{where.address, true, refused}, false);
            auto answer = std::move(out->listed);
            letGo();
            shown = refused;
            return answer(base::Error(
                QStringLiteral("cert_untrusted"),
                QStringLiteral("This Proxmox shows a certificate this system does not trust, SHA-256 %1. Nothing was "
                               "sent to it. Where that is the Proxmox's own certificate, trust it to list its guests.")
                    .arg(certificateText(refused))));
        }
        auto answer = std::move(out->listed);
        letGo();
        return answer(typedTokenRefusal(error));
    }
    auto offered = std::make_shared<Offered>();
    offered->address = where.address;
    offered->knownByCertificate = where.pinned;
    offered->certificate = where.pinned ? where.pin : QByteArray();
    offered->guests = listing->guests;
    offered->containers = listing->containers;
    if (const std::optional<qint64> named = out->address->vmid) {
        for (const proxmox::ListedGuest& guest : offered->guests) {
            if (guest.vmid == *named)
                offered->named = guest;
        }
        if (!offered->named) {
            auto answer = std::move(out->listed);
            letGo();
            return answer(base::Error(QStringLiteral("invalid"),
                                      QStringLiteral("The token sees no virtual machine %1 at that Proxmox").arg(*named)));
        }
    }
    QList<qint64> onTheWall;
    for (const proxmox::ListedGuest& guest : offered->guests) {
        const OwnKvm place = guestRecord(where.address, guest.vmid);
        for (const OwnKvm& record : wall.kvms()) {
            if (record.kind == QLatin1String("proxmox") && atSamePlace(record, place)) {
                onTheWall.append(guest.vmid);
                break;
            }
        }
    }
    judge(out, offered, onTheWall);
}

void ProxmoxAdding::judge(const std::shared_ptr<Out>& out, const std::shared_ptr<Offered>& offered, QList<qint64> left)
{
    if (left.isEmpty()) {
        auto answer = std::move(out->listed);
        letGo();
        answer(*offered);
        return;
    }
    const qint64 vmid = left.takeFirst();
    QString node;
    for (const proxmox::ListedGuest& guest : offered->guests) {
        if (guest.vmid == vmid)
            node = guest.node;
    }
    out->device->numberOfGuest(node, vmid, [self = QPointer<ProxmoxAdding>(this), out, offered, left, vmid](
                                                base::Result<QString> machine) {
        if (!self || out->givenUp)
            return;
        const OwnKvm place = guestRecord(offered->address, vmid);
        for (const OwnKvm& record : self->wall.kvms()) {
            if (record.kind != QLatin1String("proxmox") || !atSamePlace(record, place))
                continue;
            const bool same = !machine || record.machine.isEmpty() || record.machine == *machine;
            (same ? offered->onWall : offered->takenByAnother).insert(vmid, kvmCalled(record));
            (same ? offered->takenByAnother : offered->onWall).remove(vmid);
        }
        self->judge(out, offered, left);
    });
}

void ProxmoxAdding::add(const Typed& typed, const Offered& offered, qint64 vmid,
                        std::function<void(base::Result<Added>)> answer)
{
    if (busy)
        return refuseSoon(std::move(answer), busyAsking());
    const auto listedGuest = std::find_if(offered.guests.begin(), offered.guests.end(),
                                          [vmid](const proxmox::ListedGuest& guest) { return guest.vmid == vmid; });
    if (listedGuest == offered.guests.end())
        return refuseSoon(std::move(answer), base::Error("invalid", "That is not a guest the Proxmox listed"));
    if (const base::Result<QString> group = checkedGroup(typed.group); !group)
        return refuseSoon(std::move(answer), group.error());
    if (!proxmox::isTokenId(typed.tokenId) || !proxmox::isTokenSecret(secretView(typed.secret)))
        return refuseSoon(std::move(answer), proxmox::tokenFormError());
    const OwnKvm place = guestRecord(offered.address, vmid);
    for (const OwnKvm& record : wall.kvms()) {
        if (atSamePlace(record, place))
            return refuseSoon(std::move(answer), base::Error("duplicate", "This device is already on the wall"));
    }
    const QList<DeviceAsker::Where> known = knownCertificates(offered.address);
    const DeviceAsker::Where way{offered.address, offered.knownByCertificate,
                                 offered.knownByCertificate ? offered.certificate : QByteArray()};
    if (!known.isEmpty() && std::none_of(known.begin(), known.end(), [&](const auto& w) { return sameWay(w, way); }))
        return refuseSoon(std::move(answer), otherCertificate());

    busy = true;
    auto out = std::make_shared<Out>();
    out->added = std::move(answer);
    out->typed = typed;
    current = out;
    OneSignIn::Details details;
    details.address = offered.address;
    details.user = typed.tokenId;
    details.knownByCertificate = offered.knownByCertificate;
    details.certificate = offered.certificate;
    details.node = listedGuest->node;
    details.vmid = vmid;
    base::Result<std::unique_ptr<OneSignIn>> made =
        OneSignIn::make(QStringLiteral("proxmox"), details, ownCopy(typed.secret), paces, {});
    if (!made) {
        auto refused = std::move(out->added);
        letGo();
        return refuseSoon(std::move(refused), made.error());
    }
    out->signIn.reset(made.value().release());
    const proxmox::ListedGuest guest = *listedGuest;
    out->signIn->identify([self = QPointer<ProxmoxAdding>(this), out, offered, guest](base::Result<OneSignIn::Said> said) {
        if (!self || out->givenUp)
            return;
        if (!said) {
            auto answer = std::move(out->added);
            self->letGo();
            return answer(typedTokenRefusal(said.error()));
        }
        OwnKvm record = guestRecord(offered.address, guest.vmid);
        record.user = out->typed.tokenId;
        record.group = checkedGroup(out->typed.group).value();
        record.known_by_certificate = offered.knownByCertificate;
        record.certificate = offered.knownByCertificate ? offered.certificate : QByteArray();
        record.node = guest.node;
        record.machine = said->machine;
        const base::Result<QString> name = checkedName(said->name.isEmpty() ? guest.name : said->name);
        record.name = name ? name.value() : QString();
        auto answer = std::move(out->added);
        if (const std::optional<OwnKvm> twin = findSameDevice(self->wall.kvms(), record)) {
            self->letGo();
            return answer(sameDeviceError(*twin, true));
        }
        QString secret = ownCopy(out->typed.secret);
        const base::Result<QString> id = self->wall.add(record, secret);
        base::wipe(secret);
        self->letGo();
        if (!id)
            return answer(id.error());
        answer(Added{id.value(), record.name, said->firstText, said->secondText});
    });
}

void ProxmoxAdding::giveUp()
{
    letGo();
}

void ProxmoxAdding::letGo()
{
    busy = false;
    if (current) {
        current->givenUp = true;
        current->device.reset();
        current->signIn.reset();
        current.reset();
    }
}

} // namespace zorv::core
