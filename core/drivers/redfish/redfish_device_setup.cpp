// Starting a server once into its BIOS setup: the boot settings read and judged, the server
// noted before anything changes, the one-time override set with the entity tag, the answer to
// the change judged, and the restart. Every start ends in answerTheSetup.
#include "core/drivers/redfish/redfish_setup.h"
#include "core/drivers/redfish/redfish_setup_answer.h"

#include "core/drivers/redfish/redfish_answers.h"
#include "core/drivers/redfish/redfish_boot.h"
#include "core/drivers/redfish/redfish_commands.h"
#include "core/json/json_short_text.h"

#include <QJsonDocument>

#include <algorithm>

namespace zorv::core {

namespace {

base::Error failed(const QString& message)
{
    return base::Error(QStringLiteral("action_failed"), message);
}

base::Error notSaved()
{
    return base::Error(QStringLiteral("storage"),
        QStringLiteral("Zorv could not save the note that this server may boot into its BIOS setup, so it did not ask "
                       "the server: nothing was changed on it. Check the free space and the folder of Zorv's settings, "
                       "and try again."));
}

} // namespace

SetupOverrides& RedfishDevice::setupNotes() const
{
    return paces.setupOverrides ? *paces.setupOverrides : SetupOverrides::shared();
}

void RedfishDevice::startIntoSetup(const std::shared_ptr<Pressing>& pressing)
{
    auto setup = std::make_shared<Setup>();
    setup->pressing = pressing;
    const qint64 now = clock.elapsed();
    setup->restartBy = now + paces.restartLimit;
    setup->watchUntil = now + paces.watchLimit;
    setup->since = now;
    setups.append(setup);
    find(true, [this, setup](base::Result<Places> found) {
        if (setup->answered)
            return;
        if (!found.ok()) {
            answerTheSetup(setup, redfish::setupReadFailure(found.error()));
            return;
        }
        setup->system = found->system;
        setupRead(setup, false);
    });
}

void RedfishDevice::setupRead(const std::shared_ptr<Setup>& setup, bool again)
{
    checkedRead(setup->system, true, 0, [this, setup, again](base::Result<QJsonObject> got, Checked checked) {
        if (setup->answered)
            return;
        if (!got.ok()) {
            answerTheSetup(setup, redfish::setupReadFailure(got.error()));
            return;
        }
        const QJsonObject& system = got.value();
        if (!redfish::allowedTargets(system).contains(QLatin1String("BiosSetup"))) {
            answerTheSetup(setup, base::Error(QStringLiteral("invalid"),
                QStringLiteral("This controller does not offer starting into the BIOS setup (it allows no 'BiosSetup' "
                               "boot override)")));
            return;
        }
        const std::optional<QStringList> enablings = redfish::allowedEnablings(system);
        if (enablings && !enablings->contains(QLatin1String("once"))) {
            answerTheSetup(setup, base::Error(QStringLiteral("invalid"),
                QStringLiteral("Nothing was done: this controller allows no boot override for the next boot only "
                               "('Once'), so a start into BIOS setup would leave every later boot in the setup too.")));
            return;
        }
        const QString foreign = redfish::foreignOverride(system);
        if (!foreign.isEmpty()) {
            answerTheSetup(setup, failed(QStringLiteral("Nothing was done: the controller has a boot override set "
                                                        "already (%1). Clear it first.").arg(foreign)));
            return;
        }
        if (!redfish::overrideOff(system)) {
            answerTheSetup(setup, failed(QStringLiteral(
                "Nothing was done: the controller does not say whether a boot override is set (its "
                "BootSourceOverrideEnabled). Look at the server's boot override in its BMC.")));
            return;
        }
        const QString power = jsonShortText(system.value(QLatin1String("PowerState")), 20);
        if (power != u"On" && power != u"Off" && power != u"Paused") {
            answerTheSetup(setup, failed(power.isEmpty()
                ? QStringLiteral("Nothing was done: the server is in a state its controller does not say. Try again in "
                                 "a moment.")
                : QStringLiteral("Nothing was done: the server is changing its state just now (%1). Try again in a "
                                 "moment.").arg(power)));
            return;
        }
        setup->wasOn = power != u"Off";
        setup->powerState = power;
        setup->setBefore = setup->setBefore || redfish::isOnceIntoSetup(system);
        const redfish::ActionOffer offered = redfish::actionOf(system, QLatin1String("#ComputerSystem.Reset"));
        setup->resetTarget = offered.target;
        if (setup->resetTarget.isEmpty()) {
            QString base = setup->system;
            while (base.endsWith(u'/'))
                base.chop(1);
            setup->resetTarget = base + QStringLiteral("/Actions/ComputerSystem.Reset");
        }
        const QByteArray tag = checked.etag;
        if (offered.allowed) {
            chooseTheRestart(setup, tag, again, *offered.allowed);
            return;
        }
        if (offered.info.isEmpty()) {
            chooseTheRestart(setup, tag, again, {});
            return;
        }
        read(offered.info, false, true, 0, [this, setup, tag, again](base::Result<QJsonObject> info) {
            if (setup->answered)
                return;
            chooseTheRestart(setup, tag, again, info.ok() ? redfish::allowedResetTypes(info.value()) : QStringList());
        });
    });
}

void RedfishDevice::chooseTheRestart(const std::shared_ptr<Setup>& setup, const QByteArray& tag, bool again,
                                     const QStringList& allowed)
{
    const QStringList wanted = setup->wasOn
        ? QStringList{QStringLiteral("ForceRestart"), QStringLiteral("GracefulRestart"), QStringLiteral("PowerCycle")}
        : QStringList{QStringLiteral("On")};
    const QString choice = redfish::firstAllowed(wanted, allowed);
    if (choice.isEmpty()) {
        answerTheSetup(setup, failed(setup->wasOn
            ? QStringLiteral("This controller does not offer a restart from the state it is in")
            : QStringLiteral("This controller does not offer switching on from the state it is in")));
        return;
    }
    setup->resetType = choice;
    if (clock.elapsed() >= setup->restartBy) {
        answerTheSetup(setup, failed(QStringLiteral("Nothing was done: the controller took more than %1 seconds.")
                                         .arg(paces.restartLimit / 1000)));
        return;
    }
    setTheOverride(setup, tag, again);
}

void RedfishDevice::setTheOverride(const std::shared_ptr<Setup>& setup, const QByteArray& tag, bool again)
{
    Ask ask(setup->system);
    ask.verb = "PATCH";
    ask.type = "application/json";
    ask.body = QJsonDocument(QJsonObject{{"Boot", QJsonObject{{"BootSourceOverrideEnabled", "Once"},
                                                              {"BootSourceOverrideTarget", "BiosSetup"}}}})
                   .toJson(QJsonDocument::Compact);
    ask.wantAsSent = {"Location"};
    ask.timeout = paces.changeTime;
    ask.command = true;
    ask.system = setup->system;
    ask.decidedAt = setup->since;
    QByteArray sent = tag;
    if (again && (tag.isEmpty() || tag == setup->previousTag || setup->preconditionFailures > 1))
        sent = "*";
    if (!sent.isEmpty())
        ask.headers.append(qMakePair(QByteArray("If-Match"), sent));

    // The server is noted before anything of it changes, with a doubt time past every answer
    // the start may still wait for.
    const qint64 now = clock.elapsed();
    setup->answerBy = now + paces.changeTime + paces.wait;
    const qint64 doubtFor = std::max(setup->watchUntil, setup->answerBy) + 2 * qint64(paces.changeTime) + paces.wait - now;
    SetupOverrides& notes = setupNotes();
    const SetupOverrides::Noting noting =
        notes.note(address, machine, QDateTime::currentDateTimeUtc().addMSecs(doubtFor));
    if (!setup->noted) {
        setup->noted = true;
        setup->doubtBefore = noting.earlier;
        setup->pressToken = notes.pressUnderWay();
    }
    if (noting.full) {
        setup->changeSent = false;
        answerTheSetup(setup, base::Error(QStringLiteral("too_many"),
            QStringLiteral("Zorv did not ask the server, and nothing was changed on it: Zorv keeps notes of at most 256 "
                           "servers whose BIOS setup boot override may be set, it keeps 256, and it lets none of them go "
                           "to make room, as each card says its server's override may still be set. A note goes once a "
                           "look shows its server's override off, once a start into BIOS setup on its server ends as it "
                           "should, or when its card is removed. Look at those servers' cards, and try again.")));
        return;
    }
    if (!noting.recorded) {
        setup->changeSent = false;
        answerTheSetup(setup, notSaved());
        return;
    }
    ask.lastCheck = [this, setup]() -> std::optional<base::Error> {
        markTheChangeQueued(*setup);
        if (setup->queuedMarked && queuedMarkUnwritten()) {
            unmarkTheChangeQueued(*setup);
            return notSaved();
        }
        setup->changeInFlight = true;
        return std::nullopt;
    };
    setup->pressing->wentOut = true;
    setup->changeSent = true;
    request(ask, [this, setup, sent](base::Result<DeviceAsker::Reply> reply) { changeAnswered(setup, sent, std::move(reply)); });
}

void RedfishDevice::changeAnswered(const std::shared_ptr<Setup>& setup, const QByteArray& sent,
                                   base::Result<DeviceAsker::Reply> reply)
{
    if (setup->answered)
        return;
    setup->changeInFlight = false;
    if (!reply.ok()) {
        const base::Error& failure = reply.error();
        if (isLineCut(failure)) {
            setup->changeSent = setup->queued = setup->answerLost = true;
            markTheChangeQueued(*setup);
            endAfterClearing(setup, QStringLiteral("Nothing was restarted: the controller's answer to the BIOS setup "
                                                   "boot override did not come or could not be read (%1)")
                                        .arg(failure.messageText()));
            return;
        }
        setup->changeSent = false;
        unmarkTheChangeQueued(*setup);
        answerTheSetup(setup, base::Error(failure.codeText(), QStringLiteral("Nothing was done: the change did not reach "
                                                                             "the controller (")
                                                                  + failure.messageText() + QStringLiteral(").")));
        return;
    }
    using Answer = redfish::SetupChangeAnswer;
    const Answer answer = redfish::setupChangeAnswer(reply->status, sent, reply->body, reply->asSent.value("location"));
    if (answer.kind == Answer::Kind::outdatedTag) {
        setup->changeSent = false;
        unmarkTheChangeQueued(*setup);
        setup->previousTag = sent;
        setup->preconditionFailures += 1;
        setupRead(setup, true);
        return;
    }
    if (answer.kind == Answer::Kind::refused) {
        setup->changeSent = false;
        unmarkTheChangeQueued(*setup);
        answerTheSetup(setup, *answer.refusal);
        return;
    }
    setup->changeSent = true;
    setup->queued = setup->queued || answer.queued;
    if (setup->queued)
        markTheChangeQueued(*setup);
    else
        unmarkTheChangeQueued(*setup);
    if (answer.kind == Answer::Kind::failed) {
        endAfterClearing(setup, answer.failure);
        return;
    }
    lookAgainSoon();
    if (answer.kind == Answer::Kind::set) {
        setup->seenSet = true;
        restartIntoSetup(setup);
        return;
    }
    const qint64 now = clock.elapsed();
    if (setup->queued) {
        const qint64 deadline = std::min(setup->restartBy - paces.pressFollowTime, now + paces.taskSpan);
        if (!answer.task.isEmpty() && now < deadline) {
            followTheTask(setup, answer.task, deadline, paces.taskPolls);
            return;
        }
    }
    lookForTheOverride(setup, std::min(setup->restartBy, now + paces.pressFollowTime));
}

void RedfishDevice::restartIntoSetup(const std::shared_ptr<Setup>& setup)
{
    const auto tooLate = [this, setup] {
        endAfterClearing(setup, QStringLiteral("Nothing was restarted: the controller took more than %1 seconds before "
                                               "the restart").arg(paces.restartLimit / 1000));
    };
    if (clock.elapsed() >= setup->restartBy) {
        tooLate();
        return;
    }
    Ask ask(setup->resetTarget);
    ask.verb = "POST";
    ask.type = "application/json";
    ask.body = QJsonDocument(QJsonObject{{"ResetType", setup->resetType}}).toJson(QJsonDocument::Compact);
    ask.timeout = paces.changeTime;
    ask.command = true;
    ask.system = setup->system;
    ask.until = setup->restartBy;
    request(ask, [this, setup, tooLate](base::Result<DeviceAsker::Reply> reply) {
        if (setup->answered)
            return;
        std::optional<base::Error> refused;
        if (!reply.ok() && reply.error().is("too_late")) {
            tooLate();
            return;
        }
        if (!reply.ok() && !isLineCut(reply.error()))
            refused = reply.error();
        else if (reply.ok() && reply->status >= 400 && reply->status <= 499)
            refused = redfish::commandVerdict(reply->status, reply->body).error();
        if (refused) {
            clearTheOverride(setup, {}, 0, [this, setup, error = *refused](Cleared cleared) {
                answerTheSetup(setup, redfish::powerChangeFailure(error, cleared));
            });
            return;
        }
        // Sent, or its answer lost: the restart may have gone through.
        setup->restartSent = true;
        lookAgainSoon();
        setupEnds(setup);
    });
}

void RedfishDevice::markTheChangeQueued(Setup& setup)
{
    setup.queuedMarked = setupNotes().markQueued(address, machine) || setup.queuedMarked;
    setup.queuedMarkUnwritten = setup.queuedMarkUnwritten || (setup.queuedMarked && queuedMarkUnwritten());
}

void RedfishDevice::unmarkTheChangeQueued(Setup& setup)
{
    if (setup.queuedMarked) {
        setupNotes().unmarkQueued(address, machine);
        setup.queuedMarked = false;
    }
    setup.queuedMarkUnwritten = false;
}

bool RedfishDevice::queuedMarkUnwritten() const
{
    const SetupOverrides& notes = setupNotes();
    const std::optional<SetupOverrides::Note> note = notes.find(address, machine);
    return note && note->queued && notes.lastWriteFailed();
}

void RedfishDevice::endAfterClearing(const std::shared_ptr<Setup>& setup, const QString& sentence)
{
    clearTheOverride(setup, {}, 0, [this, setup, sentence](Cleared cleared) {
        answerTheSetup(setup, redfish::failureAfterClearing(sentence, cleared));
    });
}

void RedfishDevice::answerTheSetup(const std::shared_ptr<Setup>& setup, base::Result<QString> outcome)
{
    if (std::exchange(setup->answered, true))
        return;
    setups.removeOne(setup);
    setup->endedWell = outcome.ok();
    settleTheNote(*setup);
    QStringList owed;
    if (setup->restartSent && !setup->extraSentence.isEmpty())
        owed << setup->extraSentence;
    if (setup->queued && setup->changeSent && !setup->queueSettled && !(setup->seenSetByChange && setup->startSeen))
        owed << (setup->answerLost ? redfish::answerLostSentence() : redfish::queuedSentence(setup->taskDone));
    if (setup->queuedMarkUnwritten && queuedMarkUnwritten())
        owed << redfish::queuedMarkUnwrittenSentence();
    if (cardAsks)
        owed << QStringLiteral("Its server gives a number of its own now (its UUID): its card asks whether it is the "
                               "server the card was added for, and nothing but looks goes to it until that is answered.");
    base::Result<Done> result = outcome.ok() ? base::Result<Done>(Done{outcome.value()}) : base::Result<Done>(outcome.error());
    if (!owed.isEmpty()) {
        const QString sentences = owed.join(u' ');
        if (outcome.ok())
            result = Done{QString(outcome.value() + u' ' + sentences).trimmed()};
        else
            result = base::Error(outcome.error().codeText(), outcome.error().messageText() + u' ' + sentences);
    }
    answerThePress(setup->pressing, std::move(result));
}

} // namespace zorv::core
