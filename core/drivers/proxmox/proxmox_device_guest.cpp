// Finding the guest (its node, followed when it moved) and keeping it (the machine id its
// settings give).
#include "core/rules/proxmox_address.h"
#include "core/drivers/proxmox/proxmox_answer.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_console.h"
#include "core/drivers/proxmox/proxmox_device_parts.h"
#include "core/drivers/proxmox/proxmox_guest_places.h"
#include "core/drivers/proxmox/proxmox_readers.h"
#include "core/net/answer_soon.h"
#include "core/rules/proxmox_rules.h"

#include <QHash>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <limits>
#include <utility>

namespace zorv::core {

namespace {

constexpr qint64 listingLimit = 4194304;
constexpr qint64 farBack = -(qint64(1) << 62);

bool isGuestNumber(qint64 vmid)
{
    return vmid >= 100 && vmid <= 999999999;
}

base::Error notAGuest()
{
    return base::Error("invalid", "This is not the address of a Proxmox guest");
}

base::Error commandNotFollowed(const QString& sentence)
{
    return proxmox::failure("action_failed",
                            QStringLiteral("Nothing was done: Proxmox said the guest is not on the node the command "
                                           "went to, and it was not sent where the guest is now (")
                                + sentence + QStringLiteral(")."));
}

proxmox::Answer answerOf(const DeviceAsker::Reply& reply)
{
    return proxmox::Answer{reply.status, reply.body, reply.reason};
}

// Whether the answer refuses a parameter that the form body holds: a host older than the
// parameter does not know it.
bool refusesAParameterOf(const proxmox::Answer& answer, const QByteArray& body)
{
    const QUrlQuery form(QString::fromLatin1(body));
    const QStringList refused = proxmox::refusedParameters(answer);
    return std::any_of(refused.begin(), refused.end(), [&form](const QString& name) { return form.hasQueryItem(name); });
}

} // namespace

proxmox::GuestPlaces& ProxmoxDevice::places() const
{
    return paces.guestPlaces ? *paces.guestPlaces : *proxmox::GuestPlaces::shared();
}

void ProxmoxDevice::ofTheGuest(const Ask& ask, const QString& what, DataAnswer answer, bool followed)
{
    if (!proxmox::isNodeName(guest.node) || !isGuestNumber(guest.vmid)) {
        answerSoon(this, [answer = std::move(answer)] { answer(notAGuest()); });
        return;
    }
    Ask here = ask;
    here.underGuest = true;
    request(here, [this, ask, what, answer, followed](base::Result<DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(reply.error());
        base::Result<QJsonValue> data = read(*reply, what);
        // Whatever a host sends twice or out of turn is never taken for this guest's own: a
        // status of another guest, a status where the settings were asked (settings carry no
        // guest number), a task of another guest or command.
        if (data) {
            std::optional<QString> why;
            if (proxmox::namesAnotherGuest(*data, guest.vmid) || (readsSettings(ask) && proxmox::carriesAGuestNumber(*data)))
                why = QStringLiteral("answered about another guest");
            else if (readsStatus(ask) && !data->isObject())
                why = QStringLiteral("answered with what is no guest's status");
            else if (ask.notItsOwn)
                why = ask.notItsOwn(*data);
            if (why)
                return answer(notTaken(*reply, ask, what, *why));
            return answer(std::move(data));
        }
        if (!ask.plainBody.isEmpty() && refusesAParameterOf(answerOf(*reply), ask.body)) {
            Ask plain = ask;
            plain.body = std::exchange(plain.plainBody, QByteArray());
            return ofTheGuest(plain, what, answer, followed);
        }
        const proxmox::Trouble trouble = proxmox::troubleOf(answerOf(*reply));
        if (ask.changes && trouble == proxmox::Trouble::mayBeDone) {
            lookAgainSoon();
            return answer(proxmox::failure("timeout", QStringLiteral("Proxmox's answer to the command did not come "
                                                                     "back (")
                                                          + data.error().messageText()
                                                          + QStringLiteral("): it may have been done. Look at the "
                                                                           "guest before trying again.")));
        }
        if (!followed && trouble == proxmox::Trouble::noSuchGuest)
            return follow(ask, what, answer, data.error());
        answer(data.error());
    });
}

bool ProxmoxDevice::readsSettings(const Ask& ask)
{
    return ask.method == "GET" && (ask.path == QLatin1String("config") || ask.path.endsWith(QLatin1String("/config")));
}

bool ProxmoxDevice::readsStatus(const Ask& ask)
{
    return ask.method == "GET" && ask.path == QLatin1String("status/current");
}

base::Error ProxmoxDevice::notTaken(const DeviceAsker::Reply& reply, const Ask& ask, const QString& what,
                                    const QString& why)
{
    requests.answerNotTaken(reply);
    const QString said = QStringLiteral("Proxmox was asked to ") + what + QStringLiteral(" and ") + why
                         + QStringLiteral("; its answer was not taken");
    if (!ask.changes)
        return base::Error(QStringLiteral("bad_response"), said);
    // The command went: the host read it, whatever it answered.
    lookAgainSoon();
    return base::Error(QStringLiteral("bad_response"),
                       said + QStringLiteral(". It may have been done: look at the guest before trying again."));
}

void ProxmoxDevice::follow(const Ask& ask, const QString& what, DataAnswer answer, const base::Error& notThere)
{
    const std::optional<qint64> limit = ask.until ? ask.until : ask.checkUntil;
    const bool command = ask.changes;
    const auto tooLate = [this, limit, command]() -> std::optional<base::Error> {
        if (!limit || now() < *limit - (command ? 0 : 500))
            return std::nullopt;
        if (command)
            return commandNotFollowed(QStringLiteral("the time it was to go in was over by then"));
        return base::Error("timeout", "Proxmox said the guest is not on the node it was asked on, and its time was "
                                      "over before it was followed to where it is now");
    };
    const auto worded = [command](const base::Error& error) {
        return command && !error.is("another_machine") ? commandNotFollowed(error.messageText()) : error;
    };
    if (const auto late = tooLate()) {
        answerSoon(this, [answer, late] { answer(*late); });
        return;
    }
    whereNow(limit, [=, this](base::Result<std::optional<QString>> where) {
        if (!where)
            return answer(worded(where.error()));
        if (!*where || **where == guest.node) {
            return answer(worded(proxmox::failure(
                "bad_response", QStringLiteral("Proxmox has no guest %1 on %2, nor on another node the token can see (%3)")
                                    .arg(QString::number(guest.vmid), guest.node, notThere.messageText()))));
        }
        if (const auto late = tooLate())
            return answer(*late);
        const QString node = **where;
        auto kept = std::make_shared<QJsonValue>();
        numberAt(node, [=, this](base::Result<QString> machine) {
            if (!machine)
                return answer(worded(machine.error()));
            if (const auto refused = sawTheNumber(*machine))
                return answer(*refused);
            if (!followSaid) {
                qInfo("Zorv: a Proxmox guest is on another node of its cluster now, and is followed there");
                followSaid = true;
            }
            guest.node = node;
            if (const auto late = tooLate())
                return answer(*late);
            if (ask.check) {
                if (const auto refused = ask.check(*kept))
                    return answer(*refused);
            }
            ofTheGuest(ask, what, answer, true);
        }, limit, [kept](const QJsonValue& settings, quint64) { *kept = settings; });
    });
}

void ProxmoxDevice::whereNow(std::optional<qint64> until,
                             std::function<void(base::Result<std::optional<QString>>)> answer)
{
    const QString hostKey = proxmox::GuestPlaces::hostKey(guest.address.toString(QUrl::FullyEncoded), guest.tokenId);
    const QString guestKey = proxmox::GuestPlaces::guestKey(hostKey, guest.vmid);
    proxmox::GuestPlaces& known = places();
    const std::optional<QString> found = known.nodeOf(hostKey, guest.vmid, paces.guestPlacesAge);
    if (found && *found != guest.node) {
        answerSoon(this, [answer, found] { answer(found); });
        return;
    }
    if (!known.mayAsk(guestKey, paces.guestPlacesAge)) {
        answerSoon(this, [answer] { answer(std::optional<QString>()); });
        return;
    }
    listingBy(until, [this, hostKey, answer](base::Result<proxmox::Listing> listed) {
        if (!listed)
            return answer(listed.error());
        QHash<qint64, QString> nodes;
        for (const proxmox::ListedGuest& each : listed->guests)
            nodes.insert(each.vmid, each.node);
        const auto it = nodes.constFind(guest.vmid);
        const std::optional<QString> node = it == nodes.constEnd() ? std::nullopt : std::optional<QString>(*it);
        places().keep(hostKey, std::move(nodes));
        answer(node);
    });
}

void ProxmoxDevice::listingBy(std::optional<qint64> until, std::function<void(base::Result<proxmox::Listing>)> answer)
{
    Ask ask;
    ask.path = QStringLiteral("/cluster/resources");
    ask.query.addQueryItem(QStringLiteral("type"), QStringLiteral("vm"));
    ask.until = until;
    ask.answerLimit = listingLimit;
    request(ask, [this, answer](base::Result<DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(reply.error());
        const base::Result<QJsonValue> data = read(*reply, QStringLiteral("list its guests"));
        if (!data)
            return answer(data.error());
        answer(proxmox::readListing(*data));
    });
}

void ProxmoxDevice::listing(std::function<void(base::Result<proxmox::Listing>)> answer)
{
    listingBy(std::nullopt, std::move(answer));
}

void ProxmoxDevice::numberAt(const QString& node, std::function<void(base::Result<QString>)> answer,
                             std::optional<qint64> until, SettingsReceiver receiver)
{
    Ask ask;
    ask.path = pathOfTheGuest(node, QStringLiteral("config"));
    ask.until = until;
    ask.sentUnder = std::make_shared<quint64>(0);
    request(ask, [this, ask, answer, receiver](base::Result<DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(reply.error());
        const base::Result<QJsonValue> data = read(*reply, QStringLiteral("read this guest's settings"));
        if (!data)
            return answer(data.error());
        if (proxmox::carriesAGuestNumber(*data))
            return answer(notTaken(*reply, ask, QStringLiteral("read this guest's settings"),
                                   QStringLiteral("answered about another guest")));
        if (receiver)
            receiver(*data, *ask.sentUnder);
        answer(proxmox::machineId(*data));
    });
}

void ProxmoxDevice::numberOfGuest(const QString& node, qint64 vmid, std::function<void(base::Result<QString>)> answer)
{
    if (!proxmox::isNodeName(node) || !isGuestNumber(vmid)) {
        answerSoon(this, [answer = std::move(answer)] { answer(notAGuest()); });
        return;
    }
    Ask ask;
    ask.path = QStringLiteral("/nodes/%1/qemu/%2/config").arg(node, QString::number(vmid));
    ask.holdsFailure = false;
    request(ask, [this, ask, answer](base::Result<DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(reply.error());
        const QString what = QStringLiteral("read a guest's settings");
        const base::Result<QJsonValue> data = read(*reply, what);
        if (!data)
            return answer(data.error());
        if (proxmox::carriesAGuestNumber(*data))
            return answer(notTaken(*reply, ask, what, QStringLiteral("answered about another guest")));
        answer(proxmox::machineId(*data));
    });
}

std::optional<base::Error> ProxmoxDevice::sawTheNumber(const QString& machineRead)
{
    const QString before = identity.machine();
    const proxmox::GuestIdentity::Seen seen = identity.saw(machineRead, now());
    if (seen.taken)
        Q_EMIT knownAs(before, identity.machine());
    if (seen.lookNow)
        lastLookAt = farBack;
    if (seen.failure) {
        runningSeen.reset();
        bootMoment.reset();
        if (seen.lookNow)
            console->guestLost(*seen.failure);
    }
    return seen.failure;
}

void ProxmoxDevice::identify(std::function<void(base::Result<Identity>)> answer)
{
    Ask status;
    status.path = QStringLiteral("status/current");
    ofTheGuest(status, QStringLiteral("look at this guest"), [this, answer](base::Result<QJsonValue> data) {
        if (!data)
            return answer(data.error());
        const proxmox::GuestState state = proxmox::readGuestState(*data);
        Identity found;
        found.model = QStringLiteral("VM %1 on %2").arg(QString::number(guest.vmid), guest.node);
        found.version = version().isEmpty() ? QString() : QStringLiteral("Proxmox VE ") + version();
        found.name = state.name;
        Ask config;
        config.path = QStringLiteral("config");
        ofTheGuest(config, QStringLiteral("read this guest's settings"), [this, answer, found](base::Result<QJsonValue> settings) mutable {
            if (!settings) {
                if (!identity.machine().isEmpty() && !settings.error().is("another_machine"))
                    return answer(found);
                return answer(base::Error(settings.error().codeText(),
                                          QStringLiteral("Which virtual machine has this guest's number could not be "
                                                         "told: ")
                                              + settings.error().messageText()));
            }
            const QString machine = proxmox::machineId(*settings);
            if (const auto refused = sawTheNumber(machine))
                return answer(*refused);
            mountedNow = proxmox::mountedCd(*settings);
            found.machine = machine;
            answer(found);
        });
    });
}

void ProxmoxDevice::sameGuest(bool holdsFailure, Settled answer, std::optional<qint64> until, SettingsReceiver receiver)
{
    Ask ask;
    ask.path = QStringLiteral("config");
    ask.holdsFailure = holdsFailure;
    ask.until = until;
    ask.sentUnder = std::make_shared<quint64>(0);
    const std::shared_ptr<quint64> sentUnder = ask.sentUnder;
    ofTheGuest(ask, QStringLiteral("read this guest's settings"),
               [this, answer, receiver, sentUnder](base::Result<QJsonValue> settings) {
                   if (!settings) {
                       if (identity.machine().isEmpty() && !settings.error().is("another_machine"))
                           return answer({});
                       return answer(settings.error());
                   }
                   if (const auto refused = sawTheNumber(proxmox::machineId(*settings)))
                       return answer(*refused);
                   mountedNow = proxmox::mountedCd(*settings);
                   if (receiver)
                       receiver(*settings, *sentUnder);
                   answer({});
               });
}

} // namespace zorv::core
