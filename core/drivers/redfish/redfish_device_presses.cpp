// Power presses of the server, a restart of its controller, and its locator light.
#include "core/drivers/redfish/redfish_device.h"

#include "core/actions/action.h"
#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/redfish_commands.h"
#include "core/json/json_short_text.h"
#include "core/net/answer_soon.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

namespace zorv::core {

namespace {

const QStringList pressWords{QStringLiteral("reboot"), QStringLiteral("power_on"), QStringLiteral("power_off"),
                             QStringLiteral("atx_power"), QStringLiteral("atx_power_long"), QStringLiteral("atx_reset"),
                             QStringLiteral("locate_on"), QStringLiteral("locate_off")};

base::Error refused(const QString& message)
{
    return base::Error(QStringLiteral("action_failed"), message);
}

} // namespace

void RedfishDevice::act(const Action& action, std::function<void(base::Result<Done>)> answer)
{
    if (action.kind == u"keys" || action.kind == u"text" || action.kind == u"ctrl_alt_del") {
        typeOnTheScreen(action, std::move(answer));
        return;
    }
    if (action.kind == u"its_server" || action.kind == u"not_its_server") {
        auto pressing = std::make_shared<Pressing>();
        pressing->action = action.kind;
        pressing->done = std::move(answer);
        pressings.append(pressing);
        if (action.kind == u"its_server")
            takeItsNumber(pressing, action.typed);
        else
            notItsServer(pressing, action.typed);
        return;
    }
    if (action.kind == u"bios_setup") {
        auto pressing = std::make_shared<Pressing>();
        pressing->action = action.kind;
        pressing->since = clock.elapsed();
        pressing->done = std::move(answer);
        pressings.append(pressing);
        startIntoSetup(pressing);
        return;
    }
    if (!pressWords.contains(action.kind)) {
        answerSoon(QCoreApplication::instance(), [answer = std::move(answer)] {
            answer(base::Error("invalid", "A management controller cannot do that"));
        });
        return;
    }
    auto pressing = std::make_shared<Pressing>();
    pressing->action = action.kind;
    pressing->onTheServer = action.kind != u"reboot";
    pressing->since = clock.elapsed();
    pressing->done = std::move(answer);
    pressings.append(pressing);
    find(true, [this, pressing](base::Result<Places> found) {
        if (!found.ok()) {
            answerThePress(pressing, found.error());
            return;
        }
        checkedRead(found->system, true, 0, [this, pressing, found = found.value()](base::Result<QJsonObject> system, Checked checked) {
            if (!system.ok()) {
                answerThePress(pressing, system.error());
                return;
            }
            pressing->system = found.system;
            const QString& word = pressing->action;
            if (word == u"locate_on" || word == u"locate_off") {
                const std::optional<redfish::Locator> locator = redfish::locatorOf(system.value());
                if (!locator) {
                    answerThePress(pressing, refused(QStringLiteral("This controller has no locator light to switch")));
                    return;
                }
                light(pressing, found.system, word == u"locate_on" ? locator->lightBody : locator->darkBody, checked.etag, false);
                return;
            }
            if (word == u"reboot") {
                if (found.manager.isEmpty()) {
                    answerThePress(pressing, refused(QStringLiteral("This controller does not say how to restart it")));
                    return;
                }
                read(found.manager, true, false, 0, [this, pressing, manager = found.manager](base::Result<QJsonObject> resource) {
                    if (!resource.ok()) {
                        answerThePress(pressing, resource.error());
                        return;
                    }
                    offer(pressing, resource.value(), QLatin1String("#Manager.Reset"), manager,
                          redfish::resetTypesFor(QStringLiteral("reboot"), true));
                });
                return;
            }
            const QString state = jsonShortText(system->value(QLatin1String("PowerState")), 20);
            const bool known = state == u"On" || state == u"Off" || state == u"PoweringOn" || state == u"PoweringOff";
            if (!known && (word == u"power_on" || word == u"power_off" || word == u"atx_power")) {
                answerThePress(pressing, refused(state.isEmpty()
                    ? QStringLiteral("The controller does not say whether the server is on or off: nothing was sent")
                    : QStringLiteral("The controller says the server is \"%1\", neither on nor off: nothing was sent").arg(state)));
                return;
            }
            const bool on = redfish::saysOn(system.value());
            if (word == u"power_on" && on) {
                answerThePress(pressing, Done{QStringLiteral("already on")});
                return;
            }
            if (word == u"power_off" && !on) {
                answerThePress(pressing, Done{QStringLiteral("already off")});
                return;
            }
            offer(pressing, system.value(), QLatin1String("#ComputerSystem.Reset"), found.system,
                  redfish::resetTypesFor(word, on));
        });
    });
}

void RedfishDevice::offer(const std::shared_ptr<Pressing>& pressing, const QJsonObject& resource, QLatin1String name,
                          const QString& path, const QStringList& wanted)
{
    const redfish::ActionOffer offered = redfish::actionOf(resource, name);
    QString target = offered.target;
    if (target.isEmpty()) {
        QString base = path;
        while (base.endsWith(u'/'))
            base.chop(1);
        target = base + QStringLiteral("/Actions/") + QString(name).mid(1);
    }
    auto choose = [this, pressing, target, wanted](const QStringList& allowed) {
        const QString choice = redfish::firstAllowed(wanted, allowed);
        if (choice.isEmpty()) {
            answerThePress(pressing, refused(QStringLiteral("This controller does not offer %1").arg(wanted.value(0))));
            return;
        }
        press(pressing, target, choice);
    };
    if (offered.allowed) {
        choose(*offered.allowed);
        return;
    }
    if (offered.info.isEmpty()) {
        choose({});
        return;
    }
    read(offered.info, false, true, 0, [choose](base::Result<QJsonObject> info) {
        choose(info.ok() ? redfish::allowedResetTypes(info.value()) : QStringList());
    });
}

void RedfishDevice::press(const std::shared_ptr<Pressing>& pressing, const QString& target, const QString& type)
{
    Ask ask(target);
    ask.verb = "POST";
    ask.type = "application/json";
    ask.body = QJsonDocument(QJsonObject{{"ResetType", type}}).toJson(QJsonDocument::Compact);
    ask.command = true;
    ask.system = pressing->system;
    ask.decidedAt = pressing->since;
    pressing->resetType = type;
    pressing->wentOut = true;
    request(ask, [this, pressing](base::Result<DeviceAsker::Reply> reply) {
        if (!reply.ok()) {
            if (!pressing->onTheServer && isLineCut(reply.error())) {
                // A controller that restarts drops its connections, but so does one that broke
                // down before it took the command.
                answerThePress(pressing, base::Error(QStringLiteral("timeout"),
                    QStringLiteral("The controller was asked to restart and its connection ended before it answered (")
                        + reply.error().messageText()
                        + QStringLiteral("): it may have been done. Look at the controller before asking again.")));
                return;
            }
            answerThePress(pressing, reply.error());
            return;
        }
        const base::Result<void> verdict = redfish::commandVerdict(reply->status, reply->body);
        if (!verdict.ok()) {
            answerThePress(pressing, verdict.error());
            return;
        }
        lookAgainSoon();
        if (pressing->onTheServer && (pressing->resetType == u"On" || pressing->resetType == u"ForceOff")) {
            carriedOut(pressing, clock.elapsed() + paces.pressFollowTime, QString());
            return;
        }
        answerThePress(pressing, Done{});
    });
}

void RedfishDevice::carriedOut(const std::shared_ptr<Pressing>& pressing, qint64 until, const QString& seen)
{
    checkedRead(pressing->system, false, 0, [this, pressing, until, seen](base::Result<QJsonObject> system, Checked) {
        const bool wantOn = pressing->resetType == u"On";
        const QString state = system.ok() ? jsonShortText(system->value(QLatin1String("PowerState")), 20) : QString();
        if (state == (wantOn ? u"On" : u"Off")) {
            answerThePress(pressing, Done{});
            return;
        }
        const QString last = state.isEmpty() ? seen : state;
        if (clock.elapsed() < until) {
            QTimer::singleShot(paces.pressFollowPace, this, [this, pressing, until, last] { carriedOut(pressing, until, last); });
            return;
        }
        if (last.isEmpty()) {
            answerThePress(pressing, base::Error(QStringLiteral("timeout"),
                QStringLiteral("The controller accepted this, and no look at the server came back in %1 seconds to say "
                               "whether it did %2: it may have been done. Look at the server before pressing again.")
                    .arg(paces.pressFollowTime / 1000)
                    .arg(wantOn ? QStringLiteral("switch on") : QStringLiteral("switch off"))));
            return;
        }
        answerThePress(pressing, refused(
            QStringLiteral("The controller accepted this, but the server is still %1. The command was not carried out.")
                .arg(wantOn ? QStringLiteral("off") : QStringLiteral("on"))));
    });
}

void RedfishDevice::light(const std::shared_ptr<Pressing>& pressing, const QString& system, const QJsonObject& body,
                          const QByteArray& tag, bool anyTag)
{
    Ask ask(system);
    ask.verb = "PATCH";
    ask.type = "application/json";
    ask.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    if (anyTag)
        ask.headers.append(qMakePair(QByteArray("If-Match"), QByteArray("*")));
    else if (!tag.isEmpty())
        ask.headers.append(qMakePair(QByteArray("If-Match"), tag));
    ask.command = true;
    ask.system = system;
    ask.decidedAt = pressing->since;
    pressing->wentOut = true;
    request(ask, [this, pressing, system, body, tag, anyTag](base::Result<DeviceAsker::Reply> reply) {
        if (!reply.ok()) {
            answerThePress(pressing, reply.error());
            return;
        }
        if ((reply->status == 412 || reply->status == 428) && !anyTag) {
            light(pressing, system, body, tag, true);
            return;
        }
        const base::Result<void> verdict = redfish::commandVerdict(reply->status, reply->body);
        if (!verdict.ok()) {
            answerThePress(pressing, verdict.error());
            return;
        }
        lookAgainSoon();
        answerThePress(pressing, Done{});
    });
}

void RedfishDevice::answerThePress(const std::shared_ptr<Pressing>& pressing, base::Result<Done> result)
{
    pressings.removeOne(pressing);
    if (!result.ok() && !pressing->wentOut)
        result = redfish::nothingSent(result.error(), QStringLiteral("the server could not be asked which it is"));
    answerSoon(QCoreApplication::instance(), [pressing, result = std::move(result)] {
        if (auto done = std::exchange(pressing->done, nullptr))
            done(result);
    });
}

void RedfishDevice::lookAgainSoon()
{
    lookedAt = -4611686018427387904LL;
    lookAgainAt.clear();
    const qint64 now = clock.elapsed();
    for (const std::int32_t offset : paces.lookAgainOffsets)
        lookAgainAt.append(now + offset);
}

} // namespace zorv::core
