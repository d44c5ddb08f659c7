#include "core/drivers/proxmox/proxmox_device.h"

#include "core/drivers/proxmox/proxmox_console.h"
#include "core/drivers/proxmox/proxmox_device_parts.h"
#include "core/drivers/proxmox/proxmox_guest_side.h"
#include "core/drivers/proxmox/proxmox_media.h"
#include "core/net/answer_soon.h"
#include "core/secrets/sign_in_pacing.h"
#include "core/wall/live.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QPointer>

namespace zorv::core {

namespace {

base::Error signInMade(const QString& reason)
{
    return proxmox::failure("action_failed",
                            QStringLiteral("Nothing was done: Zorv had to sign in to Proxmox again right before the "
                                           "command, and it was not sent (")
                                + reason + QStringLiteral(")."));
}

base::Error tokenMade(const QString& reason)
{
    return proxmox::failure("action_failed",
                            QStringLiteral("Nothing was done: Proxmox asked for the token again, and it was not sent a "
                                           "second time (")
                                + reason + QStringLiteral(")."));
}

ProxmoxRequests::Place placeOf(const ProxmoxDevice::Guest& guest)
{
    return ProxmoxRequests::Place{guest.address, guest.tokenId, guest.knownByCertificate, guest.certificate};
}

} // namespace

namespace proxmox {

base::Error failure(const char* code, const QString& message)
{
    return base::Error(QString::fromLatin1(code), message);
}

} // namespace proxmox

ProxmoxDevice::ProxmoxDevice(const Guest& given, QString& secret, const ProxmoxPace& given_paces, QObject* parent)
    : OwnDevice(parent), guest(given), paces(given_paces), requests(placeOf(given), secret, given_paces),
      identity(given.machine), bootOrderWas(given.bootOrderWas)
{
    connect(&requests, &ProxmoxRequests::showedItsCertificate, this, &OwnDevice::showedItsCertificate);
    connect(&requests, &ProxmoxRequests::waitsForAnotherSignIn, this, &OwnDevice::waitsForAnotherSignIn);
    makeParts();
}

ProxmoxDevice::~ProxmoxDevice()
{
    for (const std::shared_ptr<Pressing>& pressing : presses) {
        if (!pressing->answer)
            continue;
        const base::Error outcome = pressing->sent
            ? base::Error("timeout", "The connection to the guest's Proxmox was let go of before it was seen whether "
                                     "this was done: it may have been done. Look at the guest before pressing again.")
            : base::Error("stopped", "It was not done: the connection to the guest's Proxmox was let go of before it "
                                     "was sent.");
        answerSoon(QCoreApplication::instance(),
                   [answer = std::move(pressing->answer), outcome] { answer(outcome); });
    }
}

void ProxmoxDevice::request(const Ask& ask, Answer answer, Tries tries)
{
    const bool stale = ask.generation && *ask.generation != requests.generation();
    if (!ask.changes || (requests.signInHolds() && !stale)) {
        goOut(ask, std::move(answer), tries);
        return;
    }
    if (tries.guestRechecked) {
        answerSoon(this, [answer = std::move(answer)] {
            answer(signInMade(QStringLiteral("its driver had to sign in again while the guest was asked")));
        });
        return;
    }
    tries.guestRechecked = true;
    checkedAgain(ask, std::move(answer), tries, &signInMade);
}

ProxmoxRequests::Ask ProxmoxDevice::roadAsk(const Ask& ask) const
{
    ProxmoxRequests::Ask out;
    out.method = ask.method;
    out.path = ask.underGuest ? pathOfTheGuest(guest.node, ask.path) : ask.path;
    // The node is the one the guest is on when the request goes out, not when it began to wait
    // for the sign-in. The road is the device's own, so it never outlives it.
    if (ask.underGuest)
        out.pathNow = [this, rest = ask.path] { return pathOfTheGuest(guest.node, rest); };
    out.query = ask.query;
    out.body = ask.body;
    out.answerLimit = ask.answerLimit;
    out.holdsFailure = ask.holdsFailure;
    out.until = ask.until;
    out.sentUnder = ask.sentUnder;
    // A command refused with 401 is checked again here before it goes a second time.
    out.resendsAfterRefusal = !ask.changes;
    return out;
}

void ProxmoxDevice::goOut(const Ask& ask, Answer answer, Tries tries)
{
    QPointer<ProxmoxDevice> self(this);
    requests.request(roadAsk(ask), [self, ask, answer, tries](base::Result<DeviceAsker::Reply> reply) mutable {
        if (!self || !ask.changes || !reply || reply->status != 401) {
            answer(std::move(reply));
            return;
        }
        if (tries.tokenRetried) {
            answer(self->requests.refusedAgain());
            return;
        }
        tries.tokenRetried = true;
        self->checkedAgain(ask, std::move(answer), tries, &tokenMade);
    });
}

void ProxmoxDevice::checkedAgain(const Ask& ask, Answer answer, Tries tries, Maker maker)
{
    struct Seen {
        bool seen = false;
        quint64 count = 0;
        std::optional<base::Error> verdict;
    };
    const std::optional<qint64> deadline = ask.checkUntil ? ask.checkUntil : ask.until;
    auto seen = std::make_shared<Seen>();
    const auto receiver = [seen, check = ask.check](const QJsonValue& settings, quint64 count) {
        seen->seen = true;
        seen->count = count;
        if (check)
            seen->verdict = check(settings);
    };
    sameGuest(ask.holdsFailure, [this, ask, answer, tries, maker, deadline, seen](base::Result<void> same) {
        if (!same) {
            if (same.error().is("another_machine"))
                return answer(same.error());
            return answer(maker(QStringLiteral("which virtual machine has the guest's number could not be asked after "
                                               "that: ")
                                + same.error().messageText()));
        }
        if (deadline && now() >= *deadline)
            return answer(maker(QStringLiteral("the time it was to go in was over by then")));
        if (ask.check && !seen->seen)
            return answer(maker(QStringLiteral("the guest's settings could not be read right before it")));
        if (seen->verdict)
            return answer(*seen->verdict);
        Ask next = ask;
        next.generation = seen->seen ? std::optional<quint64>(seen->count) : std::nullopt;
        request(next, answer, tries);
    }, deadline, receiver);
}

base::Result<QJsonValue> ProxmoxDevice::read(const DeviceAsker::Reply& reply, const QString& what) const
{
    return requests.read(reply, what);
}

QString ProxmoxDevice::pathOfTheGuest(const QString& node, const QString& rest) const
{
    return QStringLiteral("/nodes/%1/qemu/%2/%3").arg(node, QString::number(guest.vmid), rest);
}

QByteArray ProxmoxDevice::refusedCertificate() const
{
    return requests.refusedCertificate();
}

void ProxmoxDevice::forgetTries(const QUrl& address, const QString& tokenId, QStringView secret,
                                const ProxmoxPace& paces)
{
    SignInPacing& pacing = paces.pacing ? *paces.pacing : SignInPacing::shared();
    pacing.forgetSecret(address, tokenId, secret);
}

void ProxmoxDevice::setWallCheck(std::function<std::optional<base::Error>()> check)
{
    wallCheck = check;
    console->setWallCheck(std::move(check));
}

void ProxmoxDevice::setBootOrderKeeper(std::function<base::Result<void>(const std::optional<BootOrderWas>&)> keeper)
{
    bootOrderKeeper = std::move(keeper);
}

base::Result<void> ProxmoxDevice::keepBootOrder(const std::optional<BootOrderWas>& was)
{
    if (bootOrderKeeper) {
        if (base::Result<void> kept = bootOrderKeeper(was); !kept)
            return kept;
    }
    bootOrderWas = was;
    return {};
}

void ProxmoxDevice::askWakeTargets(std::function<void(base::Result<QList<WakeTarget>>)> answer)
{
    answerSoon(this, [answer = std::move(answer)] { answer(QList<WakeTarget>{}); });
}

} // namespace zorv::core
