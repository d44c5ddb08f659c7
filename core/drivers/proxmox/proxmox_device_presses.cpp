// The guest's power: a press reads how the guest is, sends its command as a Proxmox task and,
// for a start or a stop, follows it until the guest shows the wanted state.
#include "core/actions/action.h"
#include "core/drivers/proxmox/proxmox_device.h"
#include "core/drivers/proxmox/proxmox_console.h"
#include "core/drivers/proxmox/proxmox_device_parts.h"
#include "core/drivers/proxmox/proxmox_guest_status.h"
#include "core/json/json_short_text.h"
#include "core/net/answer_soon.h"
#include "core/rules/proxmox_rules.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace zorv::core {

namespace {

constexpr qint64 followFor = 85000;
constexpr qint64 slack = 500;

qint64 wholeSeconds(qint64 milliseconds)
{
    return (milliseconds + 500) / 1000;
}

} // namespace

void ProxmoxDevice::act(const Action& action, std::function<void(base::Result<Done>)> answer)
{
    const QString& kind = action.kind;
    static const QStringList powerWords{QStringLiteral("power_on"), QStringLiteral("power_off"),
                                        QStringLiteral("atx_power"), QStringLiteral("atx_power_long"),
                                        QStringLiteral("atx_reset")};
    if (powerWords.contains(kind)) {
        pressButton(kind, {}, std::move(answer));
        return;
    }
    if (kind == QLatin1String("keys") || kind == QLatin1String("text") || kind == QLatin1String("ctrl_alt_del")) {
        console->type(action, std::move(answer));
        return;
    }
    const base::Error refusal = kind == QLatin1String("reboot")
        ? base::Error("invalid", "A guest of Proxmox has no controller of its own to restart: reset the guest itself")
        : base::Error("invalid", "A guest of Proxmox cannot do that");
    answerSoon(this, [answer = std::move(answer), refusal] { answer(refusal); });
}

void ProxmoxDevice::pressButton(const QString& word, std::function<std::optional<base::Error>(const QJsonValue&)> check,
                                PressAnswer answer)
{
    auto pressing = std::make_shared<Pressing>();
    pressing->word = word;
    pressing->startedAt = now();
    pressing->check = std::move(check);
    pressing->answer = std::move(answer);
    presses.append(pressing);
    const qint64 deadline = pressing->startedAt + paces.pressWait;
    Ask ask;
    ask.path = QStringLiteral("status/current");
    ask.until = deadline;
    ofTheGuest(ask, QStringLiteral("look at this guest"), [this, pressing, deadline](base::Result<QJsonValue> data) {
        if (!data)
            return pressed(pressing, data.error());
        const proxmox::GuestState state = proxmox::readGuestState(*data);
        auto read = std::make_shared<bool>(false);
        sameGuest(true, [this, pressing, state, read](base::Result<void> same) {
            if (!same)
                return pressed(pressing, same.error());
            if (pressing->check && !*read) {
                pressing->refusal = base::Error("changed", "The guest's settings could not be read right before its "
                                                           "command: nothing was sent.");
            }
            if (!state.running)
                return pressed(pressing, base::Error("bad_response", "Proxmox did not say whether the guest runs"));
            pressing->paused = state.qmpStatus == QLatin1String("paused");
            press(pressing, *state.running);
        }, deadline, [pressing, read](const QJsonValue& settings, quint64 generation) {
            *read = true;
            pressing->generation = generation;
            if (pressing->check)
                pressing->refusal = pressing->check(settings);
        });
    });
}

void ProxmoxDevice::press(const std::shared_ptr<Pressing>& pressing, bool running)
{
    const QString& word = pressing->word;
    if (word == QLatin1String("power_on") && running)
        return pressed(pressing, Done{QStringLiteral("already on")});
    if (word == QLatin1String("power_off") && !running)
        return pressed(pressing, Done{QStringLiteral("already off")});
    if (word == QLatin1String("atx_reset") && !running)
        return pressed(pressing, proxmox::nothingToReset());
    if (word == QLatin1String("atx_power_long") && !running)
        return pressed(pressing, proxmox::nothingToStop());
    if (pressing->refusal)
        return pressed(pressing, *pressing->refusal);
    if (word == QLatin1String("atx_power_long"))
        pressing->command = QStringLiteral("stop");
    else if (word == QLatin1String("atx_reset"))
        pressing->command = QStringLiteral("reset");
    else
        pressing->command = running ? QStringLiteral("shutdown") : QStringLiteral("start");
    if (pressing->command == QLatin1String("shutdown") && pressing->paused) {
        return pressed(pressing, proxmox::failure("action_failed",
                                                  QStringLiteral("Nothing was sent: the guest is paused, and Proxmox "
                                                                 "does not shut down a paused guest. Resume it on "
                                                                 "Proxmox first, or hold the power button to stop it "
                                                                 "at once.")));
    }
    if (now() - pressing->startedAt > paces.pressWait) {
        return pressed(pressing, proxmox::failure("action_failed",
                                                  QStringLiteral("Nothing was sent: asking Proxmox how the guest is took "
                                                                 "longer than a press waits to send its command (%1 "
                                                                 "seconds).")
                                                      .arg(wholeSeconds(paces.pressWait))));
    }
    pressing->sent = true;
    const qint64 deadline = pressing->startedAt + paces.pressWait;
    Ask ask;
    ask.method = "POST";
    ask.path = QStringLiteral("status/") + pressing->command;
    ask.changes = true;
    ask.until = deadline;
    ask.checkUntil = deadline;
    ask.check = pressing->check;
    ask.generation = pressing->generation;
    const QString verb = pressing->command == QLatin1String("shutdown") ? QStringLiteral("shut down") : pressing->command;
    // A host that sends an answer twice hands the copy to the next request of the connection,
    // another guest's command or this guest's next one: a command's answer is its own task only.
    ask.notItsOwn = [this, command = pressing->command](const QJsonValue& data) {
        return proxmox::notItsTask(data, guest.vmid, command, tasksTold);
    };
    ofTheGuest(ask, verb + QStringLiteral(" this guest"),
               [this, pressing](base::Result<QJsonValue> taken) { commandTaken(pressing, std::move(taken)); });
}

void ProxmoxDevice::commandTaken(const std::shared_ptr<Pressing>& pressing, base::Result<QJsonValue> taken)
{
    if (!taken) {
        if (taken.error().is("timeout") && taken.error() == DeviceAsker::timeoutError()) {
            lookAgainSoon();
            return pressed(pressing, base::Error("timeout", "Proxmox's answer to the command did not come back in time: "
                                                            "it may have been done. Look at the guest before trying "
                                                            "again."));
        }
        return pressed(pressing, taken.error());
    }
    static const QRegularExpression upidForm(QStringLiteral("\\AUPID:[A-Za-z0-9:._@!+-]{1,500}\\z"));
    const QString upid = taken->toString();
    if (!taken->isString() || !upidForm.match(upid).hasMatch())
        return pressed(pressing, base::Error("bad_response", "Proxmox did not say that it took the power command"));
    pressing->upid = upid;
    tasksTold.append(upid);
    while (tasksTold.size() > tasksKept)
        tasksTold.removeFirst();
    pressing->highAvailability = upid.section(QLatin1Char(':'), 5, 5).startsWith(QLatin1String("ha"));
    lookAgainSoon();
    if (pressing->command == QLatin1String("shutdown") || pressing->command == QLatin1String("reset"))
        return pressed(pressing, Done{});
    pressing->taskEndedAt = pressing->startedAt;
    carriedOut(pressing);
}

void ProxmoxDevice::carriedOut(const std::shared_ptr<Pressing>& pressing)
{
    const qint64 end = pressing->startedAt + followFor;
    if (now() >= end - slack)
        return howItWent(pressing);
    Ask ask;
    ask.path = QStringLiteral("status/current");
    ask.until = end;
    ofTheGuest(ask, QStringLiteral("look at this guest"), [this, pressing, end](base::Result<QJsonValue> data) {
        const bool wanted = pressing->command == QLatin1String("start");
        if (data) {
            const proxmox::GuestState state = proxmox::readGuestState(*data);
            if (state.running == wanted)
                return pressed(pressing, Done{});
            if (state.running)
                pressing->stateRead = true;
        }
        if (pressing->taskStatus && *pressing->taskStatus != QLatin1String("running"))
            return howItWent(pressing);
        if (now() >= end - slack)
            return howItWent(pressing);
        taskOf(pressing, [this, pressing](std::optional<QString> status) {
            if (status) {
                pressing->taskStatus = status;
                if (*status != QLatin1String("running")) {
                    pressing->taskEndedAt = now();
                    pressing->stateRead = false;
                }
            }
            howItWent(pressing);
        });
    });
}

void ProxmoxDevice::taskOf(const std::shared_ptr<Pressing>& pressing, std::function<void(std::optional<QString>)> answer)
{
    const QString node = pressing->upid.section(QLatin1Char(':'), 1, 1);
    if (!proxmox::isNodeName(node)) {
        answerSoon(this, [answer] { answer(std::nullopt); });
        return;
    }
    Ask ask;
    ask.path = QStringLiteral("/nodes/%1/tasks/%2/status")
                   .arg(node, QString::fromLatin1(QUrl::toPercentEncoding(pressing->upid)));
    ask.until = pressing->startedAt + followFor;
    request(ask, [this, answer, upid = pressing->upid](base::Result<DeviceAsker::Reply> reply) {
        if (!reply)
            return answer(std::nullopt);
        const base::Result<QJsonValue> data = read(*reply, QStringLiteral("say how its task went"));
        if (!data || !data->isObject())
            return answer(std::nullopt);
        const QJsonObject task = data->toObject();
        // Another task's status, or a guest's, is an answer sent twice or out of turn.
        if (const QJsonValue named = task.value(QLatin1String("upid"));
            (!named.isUndefined() && named != QJsonValue(upid)) || task.contains(QLatin1String("vmid"))) {
            requests.answerNotTaken(*reply);
            return answer(std::nullopt);
        }
        const QJsonValue status = task.value(QLatin1String("status"));
        if (status == QLatin1String("running"))
            return answer(QStringLiteral("running"));
        const QString exit = status == QLatin1String("stopped") ? jsonShortText(task.value(QLatin1String("exitstatus")), 200)
                                                                 : QString();
        if (exit.isEmpty())
            return answer(std::nullopt);
        static const QRegularExpression warnings(QStringLiteral("\\AWARNINGS: [0-9]{1,9}\\z"));
        answer(warnings.match(exit).hasMatch() ? QStringLiteral("OK") : exit);
    });
}

void ProxmoxDevice::howItWent(const std::shared_ptr<Pressing>& pressing)
{
    const std::optional<QString>& task = pressing->taskStatus;
    const bool running = task == QStringLiteral("running");
    const bool ok = task == QStringLiteral("OK");
    if (task && !running && !ok) {
        return pressed(pressing, proxmox::failure("action_failed", QStringLiteral("Proxmox could not %1 the guest: %2")
                                                                       .arg(pressing->command, *task)));
    }
    const qint64 elapsed = now() - pressing->startedAt;
    bool up = false;
    if (running || pressing->highAvailability)
        up = elapsed >= paces.taskLimit;
    else
        up = now() - pressing->taskEndedAt >= paces.afterTheTask || elapsed >= followFor;
    if (!up) {
        const qint64 left = pressing->startedAt + followFor - now();
        if (left > paces.pollPace + slack)
            QTimer::singleShot(paces.pollPace, this, [this, pressing] { carriedOut(pressing); });
        else
            QTimer::singleShot(int(std::max<qint64>(left, 0)), this, [this, pressing] { howItWent(pressing); });
        return;
    }
    const bool start = pressing->command == QLatin1String("start");
    const QString wanted = start ? QStringLiteral("running") : QStringLiteral("stopped");
    const QString old = start ? QStringLiteral("stopped") : QStringLiteral("running");
    const QString seconds = QString::number(wholeSeconds(elapsed));
    QString message;
    const char* code = "timeout";
    if (running) {
        message = QStringLiteral("Proxmox's task for the command is still running after %1 seconds, and the guest is not "
                                 "%2 yet. Look at it in a moment before trying again.")
                      .arg(seconds, wanted);
    } else if (pressing->highAvailability && pressing->stateRead) {
        message = QStringLiteral("Proxmox handed the command to its high availability, and the guest is not %2 after %1 "
                                 "seconds. Look at it in a moment before trying again.")
                      .arg(seconds, wanted);
    } else if (pressing->highAvailability) {
        message = QStringLiteral("Proxmox handed the command to its high availability, and how the guest is was not read "
                                 "after that (%1 seconds). Look at it in a moment before trying again.")
                      .arg(seconds);
    } else if (ok && !pressing->stateRead) {
        message = QStringLiteral("Proxmox's task for the command ended well, and how the guest is was not read since. "
                                 "Look at it before trying again.");
    } else if (ok && now() - pressing->taskEndedAt < paces.afterTheTask) {
        message = QStringLiteral("Proxmox's task for the command ended well, and the guest is not %2 yet after %1 seconds. "
                                 "Look at it in a moment before trying again.")
                      .arg(seconds, wanted);
    } else if (ok) {
        code = "action_failed";
        message = QStringLiteral("Proxmox took the command, but the guest is still %1. It was not carried out.").arg(old);
    } else if (pressing->stateRead) {
        message = QStringLiteral("The guest is still %2 after %1 seconds, and Proxmox did not say how its task went. Look "
                                 "at it before trying again.")
                      .arg(seconds, old);
    } else {
        message = QStringLiteral("How the guest is was not read since the command (%1 seconds), and Proxmox did not say "
                                 "how its task went. Look at it before trying again.")
                      .arg(seconds);
    }
    pressed(pressing, proxmox::failure(code, message));
}

void ProxmoxDevice::pressed(const std::shared_ptr<Pressing>& pressing, base::Result<Done> outcome)
{
    presses.removeOne(pressing);
    if (!outcome && !pressing->sent && (outcome.error().is("timeout") || outcome.error().is("dropped"))) {
        outcome = proxmox::failure("action_failed", QStringLiteral("Nothing was sent: the guest could not be asked how "
                                                                   "it is (")
                                                        + outcome.error().messageText() + QStringLiteral(")"));
    }
    // Posted on the application, so a press ended just before the device goes is still answered.
    answerSoon(QCoreApplication::instance(), [pressing, outcome = std::move(outcome)]() mutable {
        PressAnswer answer = std::move(pressing->answer);
        pressing->answer = nullptr;
        if (answer)
            answer(std::move(outcome));
    });
}

} // namespace zorv::core
