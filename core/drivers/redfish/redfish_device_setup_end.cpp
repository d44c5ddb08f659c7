// The end of a start into BIOS setup: the server watched until the one-time override is seen
// taken with the server on, the override cleared again where it was not, the final words, and
// the server's note settled. Looks settle a note whose override shows gone.
#include "core/drivers/redfish/redfish_setup.h"

#include "core/drivers/redfish/redfish_boot.h"
#include "core/json/json_short_text.h"

#include <QJsonDocument>
#include <QTimer>

#include <algorithm>

namespace zorv::core {

namespace {

QString powerOf(const QJsonObject& system)
{
    return jsonShortText(system.value(QLatin1String("PowerState")), 20);
}

QString notSeenSentence(bool wasOn)
{
    return wasOn ? QStringLiteral("The server was told to restart, and was not seen to start into its BIOS setup")
                 : QStringLiteral("The server was told to switch on, and was not seen to start into its BIOS setup");
}

} // namespace

void RedfishDevice::setupEnds(const std::shared_ptr<Setup>& setup)
{
    const qint64 now = clock.elapsed();
    if (now < setup->watchUntil) {
        const qint64 pause = std::min<qint64>(setup->watchUntil - now, paces.pressFollowPace);
        QTimer::singleShot(int(pause), this, [this, setup] {
            if (!setup->answered)
                watchTheStart(setup);
        });
        return;
    }
    clearTheOverride(setup, {}, 0, [this, setup](Cleared cleared) { finalWords(setup, cleared); });
}

void RedfishDevice::watchTheStart(const std::shared_ptr<Setup>& setup)
{
    checkedRead(setup->system, false, 0, [this, setup](base::Result<QJsonObject> read, Checked) {
        if (setup->answered)
            return;
        if (read.ok()) {
            const QJsonObject& system = read.value();
            const QString power = powerOf(system);
            setup->powerState = setup->powerAfter = power;
            const std::optional<bool> off = redfish::overrideOff(system);
            const QString foreign = redfish::foreignOverride(system);
            if (off.value_or(false) && power == u"On") {
                // The boot took the one-time override: the server started into its setup.
                setup->overrideGoneAt = clock.elapsed();
                setup->startSeen = true;
                answerTheSetup(setup, QString());
                return;
            }
            if (redfish::isEveryBootSetup(system)) {
                setup->everyBoot = true;
            } else if (!foreign.isEmpty() && (setup->wasOn || power != u"Off")) {
                // Another tool's override took the place of ours: the start into setup was not seen.
                setup->overrideGoneAt = clock.elapsed();
                answerTheSetup(setup, redfish::failureAfterClearing(notSeenSentence(setup->wasOn),
                                                                    redfish::anotherToolsSentence(foreign)));
                return;
            }
        }
        setupEnds(setup);
    });
}

void RedfishDevice::finalWords(const std::shared_ptr<Setup>& setup, const Cleared& cleared)
{
    const int minutes = std::max(paces.watchLimit / 60000, 1);
    const QString clearedAgain =
        QStringLiteral("; the BIOS setup boot override was cleared again, so its next boot is an ordinary one. Look at "
                       "the server.");
    const auto notCleared = [&cleared](const QString& sentence) {
        return base::Error(QStringLiteral("timeout"),
                           sentence + QStringLiteral("; ") + *cleared + QStringLiteral(". ") + redfish::lookAgainSentence());
    };
    if (!setup->wasOn && setup->powerAfter == u"Off") {
        QString sentence =
            QStringLiteral("The controller accepted switching on, but the server is still off after %1 minutes").arg(minutes);
        if (setup->everyBoot)
            sentence += QStringLiteral(", and its controller kept the override for every boot ('Continuous') in place of "
                                       "the next one only");
        if (!cleared)
            answerTheSetup(setup, base::Error(QStringLiteral("action_failed"), sentence + clearedAgain));
        else if (*cleared == redfish::mayBeSetSentence())
            answerTheSetup(setup, notCleared(sentence));
        else
            answerTheSetup(setup, base::Error(QStringLiteral("action_failed"),
                                              sentence + QStringLiteral("; ") + *cleared + QStringLiteral(". Look at the server.")));
        return;
    }
    if (setup->everyBoot) {
        const QString sentence =
            QStringLiteral("The server was %1 with its BIOS setup boot override set, but its controller kept the override "
                           "for every boot ('Continuous') in place of the next one only")
                .arg(setup->wasOn ? QStringLiteral("restarted") : QStringLiteral("switched on"));
        if (!cleared)
            answerTheSetup(setup, QString(sentence + QStringLiteral("; Zorv cleared it again, so the server's later "
                                                                    "boots are ordinary ones.")));
        else
            answerTheSetup(setup, notCleared(sentence));
        return;
    }
    const QString sentence = notSeenSentence(setup->wasOn) + QStringLiteral(" within %1 minutes").arg(minutes);
    if (!cleared)
        answerTheSetup(setup, base::Error(QStringLiteral("timeout"), sentence + clearedAgain));
    else
        answerTheSetup(setup, notCleared(sentence));
}

void RedfishDevice::keptForEveryBoot(const std::shared_ptr<Setup>& setup)
{
    setup->everyBoot = setup->seenSet = true;
    endAfterClearing(setup, QStringLiteral("Nothing was restarted: the controller set the BIOS setup boot override for "
                                           "every boot ('Continuous') in place of the next one only"));
}

void RedfishDevice::clearTheOverride(const std::shared_ptr<Setup>& setup, const QByteArray& previous, int tries,
                                     std::function<void(Cleared)> done)
{
    checkedRead(setup->system, true, 0, [this, setup, previous, tries, done = std::move(done)](
                                            base::Result<QJsonObject> read, Checked checked) mutable {
        if (setup->answered)
            return;
        if (!read.ok()) {
            done(redfish::mayBeSetSentence());
            return;
        }
        const QJsonObject& system = read.value();
        if (setup->restartSent)
            setup->powerAfter = powerOf(system);
        const bool every = redfish::isEveryBootSetup(system);
        const QString foreign = redfish::foreignOverride(system);
        if (!every && !foreign.isEmpty()) {
            // Another tool set its own override since: it is left alone.
            setup->overrideGoneAt = clock.elapsed();
            done(redfish::anotherToolsSentence(foreign));
            return;
        }
        if (redfish::isOnceIntoSetup(system))
            setup->seenSet = true;
        if (every)
            setup->seenSet = setup->everyBoot = true;
        QByteArray tag = checked.etag;
        if (tries > 0 && (tag.isEmpty() || tag == previous || tries > 1))
            tag = "*";
        Ask ask(setup->system);
        ask.verb = "PATCH";
        ask.type = "application/json";
        ask.body = QJsonDocument(QJsonObject{{"Boot", QJsonObject{{"BootSourceOverrideEnabled", "Disabled"}}}})
                       .toJson(QJsonDocument::Compact);
        if (!tag.isEmpty())
            ask.headers.append(qMakePair(QByteArray("If-Match"), tag));
        ask.timeout = paces.changeTime;
        ask.command = true;
        ask.system = setup->system;
        request(ask, [this, setup, tag, tries, done = std::move(done)](base::Result<DeviceAsker::Reply> reply) mutable {
            if (setup->answered)
                return;
            if (!reply.ok()) {
                done(redfish::mayBeSetSentence());
                return;
            }
            const int status = reply->status;
            if ((status == 412 || status == 428) && tag != "*") {
                clearTheOverride(setup, tag, tries + 1, std::move(done));
                return;
            }
            if (status != 200 && status != 202 && status != 204) {
                done(redfish::mayBeSetSentence());
                return;
            }
            clearShown(setup, clock.elapsed() + paces.pressFollowTime, std::move(done));
        });
    });
}

void RedfishDevice::clearShown(const std::shared_ptr<Setup>& setup, qint64 deadline, std::function<void(Cleared)> done)
{
    checkedRead(setup->system, false, 0, [this, setup, deadline, done = std::move(done)](base::Result<QJsonObject> read,
                                                                                         Checked) mutable {
        if (setup->answered)
            return;
        if (read.ok()) {
            const QJsonObject& system = read.value();
            if (setup->restartSent)
                setup->powerAfter = powerOf(system);
            if (redfish::overrideOff(system).value_or(false)) {
                setup->overrideGoneAt = clock.elapsed();
                done(std::nullopt);
                return;
            }
            const QString foreign = redfish::foreignOverride(system);
            if (!redfish::isEveryBootSetup(system) && !foreign.isEmpty()) {
                setup->overrideGoneAt = clock.elapsed();
                done(redfish::anotherToolsSentence(foreign));
                return;
            }
        }
        if (clock.elapsed() < deadline) {
            QTimer::singleShot(paces.pressFollowPace, this, [this, setup, deadline, done = std::move(done)]() mutable {
                clearShown(setup, deadline, std::move(done));
            });
            return;
        }
        done(redfish::mayBeSetSentence());
    });
}

void RedfishDevice::settleTheNote(Setup& setup)
{
    if (!setup.noted)
        return;
    SetupOverrides& notes = setupNotes();
    if (!setup.changeSent) {
        if (setup.doubtBefore)
            notes.setDoubt(address, machine, *setup.doubtBefore);
        else
            notes.clear(address, machine);
        return;
    }
    const bool queueOver = setup.queueSettled || (setup.seenSetByChange && setup.startSeen);
    if (queueOver) {
        if (setup.queuedMarked)
            notes.unmarkQueued(address, machine);
        setup.queuedMarked = false;
    }
    if (setup.endedWell && setup.seenSet && setup.startSeen && (!setup.queued || queueOver)) {
        notes.remove(address, machine);
        return;
    }
    if (setup.overrideGoneAt && (setup.seenSet || *setup.overrideGoneAt >= setup.answerBy)) {
        if (notes.clear(address, machine))
            return;
    }
    const qint64 left = std::max<qint64>(setup.answerBy - clock.elapsed(), 0);
    notes.doubtUntil(address, machine, QDateTime::currentDateTimeUtc().addMSecs(left));
}

void RedfishDevice::lookedAtTheOverride(const QJsonObject& system)
{
    SetupOverrides& notes = setupNotes();
    if (!notes.find(address, machine))
        return;
    const auto [enabled, target] = redfish::overrideOf(system);
    if (enabled.isEmpty())
        return;
    const bool ours = target == u"biossetup" && (enabled == u"once" || enabled == u"continuous");
    if (enabled == u"disabled" || !ours)
        notes.due(address, machine, QDateTime::currentDateTimeUtc());
}

} // namespace zorv::core
