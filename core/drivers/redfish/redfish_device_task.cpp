// A change of the boot override that the controller took as a task, or that does not show at
// once: the task (or its monitor) followed to its end, the server read between its asks, and
// the override looked for until it shows set.
#include "core/drivers/redfish/redfish_setup.h"

#include "core/drivers/redfish/redfish_boot.h"
#include "core/drivers/redfish/redfish_tasks.h"

#include <QTimer>

#include <algorithm>

namespace zorv::core {

namespace {

QString reasonOf(const QString& reason)
{
    return reason.isEmpty() ? QStringLiteral("it gave no reason") : reason;
}

// What the task said at its first answer, as the restart tells it.
QString earlyRestartSentence(bool monitorError, const QString& reason)
{
    return monitorError
        ? QStringLiteral("Its task's monitor answered at once with an error (%1), and Zorv cannot be sure that answer was "
                         "of this change; the server then showed the BIOS setup boot override set, and was restarted "
                         "into its setup.").arg(reasonOf(reason))
        : QStringLiteral("Its task said at once that it did not set the BIOS setup boot override (%1), and Zorv cannot "
                         "be sure that task was this change's; the server then showed the BIOS setup boot override set, "
                         "and was restarted into its setup.").arg(reasonOf(reason));
}

} // namespace

void RedfishDevice::followTheTask(const std::shared_ptr<Setup>& setup, const QString& task, qint64 deadline, int asksLeft)
{
    checkedRead(setup->system, false, deadline, [this, setup, task, deadline, asksLeft](base::Result<QJsonObject> read, Checked) {
        if (setup->answered)
            return;
        if (read.ok() && redfish::isEveryBootSetup(read.value())) {
            keptForEveryBoot(setup);
            return;
        }
        if (read.ok() && redfish::isOnceIntoSetup(read.value()) && !setup->setBefore) {
            setup->seenSet = setup->seenSetByChange = true;
            setup->queueSettled = setup->queueSettled || setup->taskDone;
            restartIntoSetup(setup);
            return;
        }
        setup->readBackUnset = setup->readBackUnset || (read.ok() && !redfish::isOnceIntoSetup(read.value()));
        const qint64 now = clock.elapsed();
        if (now < deadline)
            lookAtTheTask(setup, task, deadline, asksLeft);
        else
            lookForTheOverride(setup, std::min(setup->restartBy, now + paces.pressFollowTime));
    });
}

void RedfishDevice::lookAtTheTask(const std::shared_ptr<Setup>& setup, const QString& task, qint64 deadline, int asksLeft)
{
    Ask ask(task);
    ask.reach = false;
    ask.mayBeRefused = true;
    ask.until = deadline;
    request(ask, [this, setup, task, deadline, asksLeft](base::Result<DeviceAsker::Reply> reply) {
        if (setup->answered)
            return;
        const redfish::TaskWord word = reply.ok() ? redfish::taskWord(task, reply->status, reply->body, setup->system)
                                                  : redfish::TaskWord{};
        const auto theLook = [this, setup] {
            lookForTheOverride(setup, std::min(setup->restartBy, clock.elapsed() + paces.pressFollowTime));
        };
        const QString reason = reasonOf(word.reason);
        switch (word.kind) {
        case redfish::TaskWord::UnderWay:
            setup->taskSeenRunning = true;
            [[fallthrough]];
        case redfish::TaskWord::Again:
            if (asksLeft > 1 && clock.elapsed() < deadline) {
                QTimer::singleShot(paces.pressFollowPace, this, [this, setup, task, deadline, asksLeft] {
                    if (!setup->answered)
                        followTheTask(setup, task, deadline, asksLeft - 1);
                });
                return;
            }
            theLook();
            return;
        case redfish::TaskWord::Done:
            if (setup->taskSeenRunning)
                setup->taskDone = true;
            theLook();
            return;
        case redfish::TaskWord::Failed:
            if (setup->taskSeenRunning) {
                setup->taskDone = true;
                failedAfterAll(setup,
                    QStringLiteral("the controller's task did not set the BIOS setup boot override (%1)").arg(reason),
                    QStringLiteral("The controller's task did not set the BIOS setup boot override (%1), but the server "
                                   "showed it set from before the press, and was restarted into its setup.").arg(reason));
                return;
            }
            setup->taskEarlyWord = Setup::EarlyWord{false, word.reason};
            theLook();
            return;
        case redfish::TaskWord::Error:
            if (setup->taskSeenRunning) {
                failedAfterAll(setup,
                    QStringLiteral("the controller answered for its task with an error (%1)").arg(reason),
                    QStringLiteral("The controller answered for its task with an error (%1), but the server showed the "
                                   "BIOS setup boot override set from before the press, and was restarted into its "
                                   "setup.").arg(reason));
                return;
            }
            setup->taskEarlyWord = Setup::EarlyWord{true, word.reason};
            theLook();
            return;
        case redfish::TaskWord::Unclear:
            theLook();
            return;
        }
    });
}

void RedfishDevice::lookForTheOverride(const std::shared_ptr<Setup>& setup, qint64 deadline)
{
    checkedRead(setup->system, false, 0, [this, setup, deadline](base::Result<QJsonObject> read, Checked) {
        if (setup->answered)
            return;
        if (read.ok() && redfish::isOnceIntoSetup(read.value())) {
            setup->seenSet = true;
            if (!setup->setBefore) {
                setup->seenSetByChange = true;
                setup->queueSettled = setup->queueSettled || setup->taskDone;
            }
            if (setup->taskEarlyWord)
                setup->extraSentence = earlyRestartSentence(setup->taskEarlyWord->monitorError, setup->taskEarlyWord->reason);
            restartIntoSetup(setup);
            return;
        }
        if (read.ok() && redfish::isEveryBootSetup(read.value())) {
            keptForEveryBoot(setup);
            return;
        }
        setup->readBackUnset = setup->readBackUnset || read.ok();
        setup->readBackUnsetAfterDone = setup->readBackUnsetAfterDone || (setup->taskDone && read.ok());
        if (clock.elapsed() < deadline) {
            QTimer::singleShot(paces.pressFollowPace, this, [this, setup, deadline] {
                if (!setup->answered)
                    lookForTheOverride(setup, deadline);
            });
            return;
        }
        const std::optional<Setup::EarlyWord>& early = setup->taskEarlyWord;
        const QString reason = early ? reasonOf(early->reason) : QString();
        if (setup->taskDone ? setup->readBackUnsetAfterDone : setup->readBackUnset) {
            QString sentence = setup->taskDone
                ? QStringLiteral("Nothing was restarted: the controller's task says it is done, but the server does not "
                                 "show the BIOS setup boot override set")
                : QStringLiteral("Nothing was restarted: the controller took the BIOS setup boot override and does not "
                                 "show it set");
            if (early)
                sentence += QStringLiteral("; ") + (early->monitorError
                    ? QStringLiteral("its task's monitor answered at once with an error (%1), and Zorv cannot be sure "
                                     "that answer was of this change").arg(reason)
                    : QStringLiteral("its task said at once that it did not set it (%1), and Zorv cannot be sure that "
                                     "task was this change's").arg(reason));
            endAfterClearing(setup, sentence);
            return;
        }
        if (early) {
            endAfterClearing(setup, early->monitorError
                ? QStringLiteral("Nothing was restarted: its task's monitor answered at once with an error (%1), Zorv "
                                 "cannot be sure that answer was of this change, and the server could not be read back")
                      .arg(reason)
                : QStringLiteral("Nothing was restarted: the controller's task said at once that it did not set the BIOS "
                                 "setup boot override (%1), Zorv cannot be sure that task was this change's, and the "
                                 "server could not be read back").arg(reason));
            return;
        }
        // The server could not be read back at all, and nothing said the change was not taken.
        restartIntoSetup(setup);
    });
}

void RedfishDevice::failedAfterAll(const std::shared_ptr<Setup>& setup, const QString& brief, const QString& whole)
{
    const auto give = [this, setup, brief] {
        endAfterClearing(setup, QStringLiteral("Nothing was restarted: ") + brief);
    };
    if (!setup->setBefore) {
        give();
        return;
    }
    checkedRead(setup->system, false, 0, [this, setup, whole, give](base::Result<QJsonObject> read, Checked) {
        if (setup->answered)
            return;
        if (read.ok() && redfish::isOnceIntoSetup(read.value())) {
            setup->extraSentence = whole;
            restartIntoSetup(setup);
            return;
        }
        give();
    });
}

} // namespace zorv::core
