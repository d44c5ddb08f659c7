#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_answers.h"
#include "core/drivers/kvmd/kvmd_board_readers.h"
#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/net/answer_soon.h"
#include "core/net/awake_line.h"

#include <algorithm>

namespace zorv::core {

namespace {

using Presser = BoardHolds::Presser;

constexpr qint64 quickTexts = 4096;
constexpr int lowBattery = 25;

const char* const pressUnderWay =
    "A power button of this machine is being pressed at this moment. Wait for it to finish.";

// A hold of the power board is worded as the board's own presses word it.
base::Error fingerbotHoldRefusal(qint64 ms, bool unclear, Presser heldBy)
{
    if (heldBy == Presser::powerBoard)
        return boardHoldRefusal(ms, unclear, heldBy);
    const char* text = unclear
        ? "The Fingerbot may still be pressing: the last press got no clear answer. Try again in %1 seconds."
        : "The Fingerbot is still holding the power button it was told to press. Try again in %1 seconds.";
    return base::Error(QStringLiteral("busy"), QString::fromLatin1(text).arg(holdSeconds(ms)));
}

} // namespace

std::optional<base::Error> KvmdDevice::fingerbotRefusal(quint64 press) const
{
    const BoardHolds& held = holds();
    const BoardHolds::Key key = holdKey();
    const qint64 left = held.left(key);
    if (press == 0 && left > 0) {
        if (!held.underWay(key))
            return fingerbotHoldRefusal(left, held.isUnclear(key), held.whoHolds(key));
        if (held.whoHolds(key) == Presser::fingerbot)
            return base::Error("busy", "The Fingerbot is pressing the power button at this moment. Wait for it to finish.");
        return base::Error("busy", pressUnderWay);
    }
    if (press != 0 && !held.isCurrent(key, press))
        return fingerbotHoldRefusal(left < 2 ? 1 : left, held.isUnclear(key), held.whoHolds(key));
    const BoardHolds::FingerbotFacts facts = held.facts(key);
    const qint64 at = held.now();
    if (facts.paired == false && at - facts.pairedHeardAt < paces.pairedWordFresh)
        return base::Error("invalid", "No Fingerbot is paired with this KVM");
    if (facts.paired == true)
        return std::nullopt;
    if (at - facts.unansweredAt < paces.pairedWordFresh) {
        return base::Error(QStringLiteral("action_failed"),
            QStringLiteral("Nothing was pressed: the KVM did not say whether a Fingerbot is paired with it when it "
                           "was asked a moment ago. It is asked again in %1 seconds, or as soon as its picture is "
                           "watched.")
                .arg((facts.unansweredAt + paces.pairedWordFresh - at) / 1000 + 1));
    }
    return std::nullopt;
}

void KvmdDevice::pressFingerbot(const QString& kind, DoneAnswer done)
{
    std::optional<base::Error> refusal;
    if (versionEndpoint == false)
        refusal = base::Error("invalid", "This KVM has no Fingerbot: that is a GL.iNet Comet's");
    else if (std::optional<base::Error> held = fingerbotRefusal(0))
        refusal = std::move(held);
    else if (pressing)
        refusal = base::Error("busy", pressUnderWay);
    if (refusal) {
        answerSoon(this, [done = std::move(done), refusal = std::move(*refusal)] { done(refusal); });
        return;
    }
    pressing = true;
    fingerbotPress = holds().beginPress(holdKey(), Presser::fingerbot);
    // Every end of the press comes through here: a press that never went out gives its hold back.
    const DoneAnswer ended = [this, done = std::move(done)](base::Result<Done> result) {
        pressing = false;
        if (fingerbotPress != 0)
            holds().release(holdKey(), std::exchange(fingerbotPress, 0));
        done(std::move(result));
    };
    pressFingerbotOnceIdle(kind, ended);
}

// Waits for a battery question to let go of the Fingerbot, checks again, then clicks.
void KvmdDevice::pressFingerbotOnceIdle(const QString& kind, const DoneAnswer& ended)
{
    const BoardHolds::FingerbotFacts facts = holds().facts(holdKey());
    const qint64 wait = facts.batteryBusyUntil - holds().now();
    if (wait > 0) {
        QTimer::singleShot(std::chrono::milliseconds(std::min<qint64>(wait, 50)), Qt::PreciseTimer, this,
                           [this, kind, ended] { pressFingerbotOnceIdle(kind, ended); });
        return;
    }
    if (std::optional<base::Error> refusal = fingerbotRefusal(fingerbotPress)) {
        ended(std::move(*refusal));
        return;
    }
    if (facts.paired == true) {
        clickTheFingerbot(kind, ended);
        return;
    }
    askWhetherOneIsPaired([this, kind, ended](base::Result<std::optional<bool>> got) {
        if (!got.ok()) {
            ended(base::Error(QStringLiteral("action_failed"),
                QStringLiteral("Nothing was pressed: the KVM could not be asked whether a Fingerbot is paired with "
                               "it (")
                    + got.error().messageText() + u')'));
            return;
        }
        if (!got.value()) {
            BoardHolds::FingerbotFacts unanswered = holds().facts(holdKey());
            unanswered.unansweredAt = holds().now();
            holds().setFacts(holdKey(), unanswered);
            ended(base::Error("action_failed",
                              "Nothing was pressed: the KVM did not say whether a Fingerbot is paired with it"));
            return;
        }
        if (!*got.value()) {
            ended(base::Error("invalid", "No Fingerbot is paired with this KVM"));
            return;
        }
        if (std::optional<base::Error> refusal = fingerbotRefusal(fingerbotPress))
            ended(std::move(*refusal));
        else
            clickTheFingerbot(kind, ended);
    });
}

void KvmdDevice::clickTheFingerbot(const QString& kind, const DoneAnswer& ended)
{
    const qint64 pressMs =
        kind == QLatin1String("fingerbot_power_long") ? paces.fingerbotLongPress : paces.fingerbotShortPress;
    Ask click;
    click.verb = QByteArrayLiteral("POST");
    click.path = QStringLiteral("/api/fingerbot/click");
    click.query.addQueryItem(QStringLiteral("press_time"), QString::number(pressMs));
    click.query.addQueryItem(QStringLiteral("angle_enum"), QStringLiteral("2"));
    click.timeout = int(pressMs + paces.fingerbotClickSlack);
    click.patient = true;
    click.evenWhenDown = true;
    click.countsReach = false;
    click.beforeSend = [this, pressMs] {
        const qint64 length = pressMs + paces.fingerbotClickSlack + paces.fingerbotSettle;
        fingerbotSent = holds().pressSent(holdKey(), length, Presser::fingerbot);
        fingerbotSentHoldMs = length;
        fingerbotPress = 0;
    };
    request(click, [this, pressMs, ended](base::Result<Reply> got) { judgeTheFingerbot(pressMs, std::move(got), ended); });
}

void KvmdDevice::judgeTheFingerbot(qint64 pressMs, base::Result<Reply> got, const DoneAnswer& ended)
{
    const quint64 sent = std::exchange(fingerbotSent, 0);
    BoardHolds& held = holds();
    const BoardHolds::Key key = holdKey();
    const qint64 sentLength = pressMs + paces.fingerbotClickSlack + paces.fingerbotSettle;
    if (!got.ok()) {
        base::Error failure = got.takeError();
        if (sent == 0) {
            if (mayHaveReached(failure))
                failure = base::Error(QStringLiteral("action_failed"),
                    QStringLiteral("Nothing was pressed: the press did not reach the KVM (") + failure.messageText()
                        + u')');
            ended(std::move(failure));
        } else if (failure.is("dropped")) {
            held.pressUnclear(key, sentLength, Presser::fingerbot);
            ended(base::Error("dropped", "The KVM's answer to the press broke off. It may have pressed: look at the "
                                         "machine before pressing again."));
        } else if (mayHaveReached(failure)) {
            held.pressUnclear(key, sentLength, Presser::fingerbot);
            ended(base::Error("timeout", "The KVM did not say whether its Fingerbot pressed. It may have: look at "
                                         "the machine before pressing again."));
        } else {
            held.release(key, sent);
            ended(std::move(failure));
        }
        return;
    }
    const Reply& reply = got.value();
    const FingerbotClick click = kvmdFingerbotClick(reply.status, reply.body);
    if (click.kind == FingerbotClick::Kind::refused) {
        held.release(key, sent);
        ended(base::Error(QStringLiteral("action_failed"),
            click.said.isEmpty()
                ? QStringLiteral("The Fingerbot did not press (the KVM answered HTTP %1)").arg(reply.status)
                : QStringLiteral("The Fingerbot did not press: the KVM said \"%1\"").arg(click.said)));
        return;
    }
    if (click.kind == FingerbotClick::Kind::pressed) {
        held.pressDone(key, sent, pressMs + paces.fingerbotSettle, Presser::fingerbot);
        makeLookDue();
        waitOutTheHold(key, [ended] { ended(Done{}); });
        return;
    }
    held.pressUnclear(key, sentLength, Presser::fingerbot);
    ended(base::Error(QStringLiteral("action_unknown"),
        QStringLiteral("The KVM's answer to the press says neither that it pressed nor that it did not (HTTP %1). "
                       "It may have: look at the machine before pressing again.")
            .arg(reply.status)));
}

void KvmdDevice::askWhetherOneIsPaired(std::function<void(base::Result<std::optional<bool>>)> answer)
{
    withToken([this, answer = std::move(answer)](base::Result<QByteArray> got) {
        if (!got.ok()) {
            answer(got.takeError());
            return;
        }
        DeviceLine::Road road;
        road.url = address;
        road.target = kvmdEventLineTarget("0", got.value(), versionEndpoint == true);
        road.cookie = kvmdSessionCookie(got.value());
        road.noCredential = got.value().isEmpty();
        road.pinned = knownByCertificate;
        road.pinnedDigest = certificate;
        auto* line = new AwakeLine(road, paces.connect, this);
        if (pairedLine)
            pairedLine->deleteLater();
        pairedLine = line;
        line->keepAwake(quickTexts, 0); // it only listens
        auto answered = std::make_shared<bool>(false);
        const auto finish = [this, line, answered, answer](std::optional<bool> word) {
            if (std::exchange(*answered, true))
                return;
            if (pairedLine == line) {
                pairedLine.clear();
                line->deleteLater();
            }
            answer(word);
        };
        connect(line, &AwakeLine::said, this, [this, finish](const QByteArray& text) {
            const std::optional<bool> exist = kvmdFingerbotEvent(text);
            if (!exist)
                return;
            noteWhetherPaired(*exist);
            finish(*exist);
        });
        connect(line, &AwakeLine::ended, this, [finish] { finish(std::nullopt); });
        QTimer::singleShot(paces.pairedAnswerWithin, line, [finish] { finish(std::nullopt); });
        line->line().open();
    });
}

void KvmdDevice::noteWhetherPaired(bool paired)
{
    BoardHolds& held = holds();
    BoardHolds::FingerbotFacts facts = held.facts(holdKey());
    facts.pairedHeardAt = held.now();
    const bool changed = facts.paired != paired;
    if (changed) {
        facts.paired = paired;
        if (!paired) {
            facts.battery.reset();
            facts.batteryDue = std::min(facts.batteryDue, facts.batteryAskedAt + paces.batteryRetryAfter);
        }
    }
    held.setFacts(holdKey(), facts);
    if (changed) {
        makeLookDue();
        Q_EMIT statusChanged();
    }
}

void KvmdDevice::askBatteryWhenDue()
{
    BoardHolds& held = holds();
    const BoardHolds::Key key = holdKey();
    BoardHolds::FingerbotFacts facts = held.facts(key);
    const qint64 at = held.now();
    if (versionEndpoint == false || facts.paired != true || at < facts.batteryDue || batteryAsking || pressing
        || at < facts.batteryBusyUntil || held.left(key) != 0)
        return;
    batteryAsking = true;
    facts.batteryDue = at + paces.batteryRetryAfter;
    facts.batteryAskedAt = at;
    facts.batteryBusyUntil = at + paces.batteryAnswerWithin + paces.connect;
    held.setFacts(key, facts);
    Ask battery;
    battery.path = QStringLiteral("/api/fingerbot/battery");
    battery.timeout = paces.batteryAnswerWithin;
    battery.countsReach = false;
    ask(battery, [this](base::Result<QJsonObject> got) {
        batteryAsking = false;
        BoardHolds& holdsNow = holds();
        BoardHolds::FingerbotFacts after = holdsNow.facts(holdKey());
        after.batteryBusyUntil = 0;
        const std::optional<int> reading = got.ok() ? kvmdBattery(got.value()) : std::nullopt;
        if (reading && after.paired == true) {
            after.battery = reading;
            after.batteryDue = holdsNow.now() + paces.batteryEvery;
            makeLookDue();
        }
        holdsNow.setFacts(holdKey(), after);
        if (reading)
            Q_EMIT statusChanged();
    });
}

std::optional<FingerbotFacts> KvmdDevice::fingerbotFacts() const
{
    if (versionEndpoint == false)
        return std::nullopt;
    const BoardHolds::FingerbotFacts facts = holds().facts(holdKey());
    if (facts.paired != true)
        return std::nullopt;
    FingerbotFacts part;
    part.battery = facts.battery;
    part.low = facts.battery && *facts.battery < lowBattery;
    return part;
}

} // namespace zorv::core
