#pragma once

// The record of one start into BIOS setup, and the words its ends are told in; shared by the
// device's steps of the start, of following its task and of watching and clearing.
#include "core/drivers/redfish/redfish_device.h"

#include "core/records/setup_overrides.h"

namespace zorv::core {

struct RedfishDevice::Setup {
    std::shared_ptr<Pressing> pressing;
    qint64 restartBy = 0;  // the restart must be sent before this
    qint64 watchUntil = 0; // the start is watched until this
    QString system;
    QString resetTarget;
    QString resetType;
    qint64 since = 0;
    bool wasOn = true;
    bool changeSent = false;     // the change reached, or may have reached, the controller
    bool readBackUnset = false;  // a read after the change showed the override not set
    bool readBackUnsetAfterDone = false;
    bool restartSent = false;
    QString extraSentence;       // told once the restart went
    QString powerState;
    QString powerAfter;          // seen after the restart
    bool answered = false;
    QByteArray previousTag;      // sent with the change that met 412 or 428
    quint32 preconditionFailures = 0;
    bool noted = false;
    std::shared_ptr<void> pressToken;
    std::optional<SetupOverrides::Doubt> doubtBefore; // the server's note's doubt before this start
    qint64 answerBy = 0;         // the change's answer must have come by then
    bool seenSet = false;
    bool queued = false;         // taken as a task, or its answer lost
    bool queuedMarked = false;
    bool answerLost = false;
    bool queuedMarkUnwritten = false;
    bool changeInFlight = false;
    bool taskSeenRunning = false;
    bool taskDone = false;
    struct EarlyWord {
        bool monitorError = false;
        QString reason;
    };
    std::optional<EarlyWord> taskEarlyWord; // the task's failure at its very first answer
    bool seenSetByChange = false;
    bool queueSettled = false;
    bool startSeen = false;
    bool setBefore = false;
    bool everyBoot = false;
    std::optional<qint64> overrideGoneAt;
    bool endedWell = false;
};

namespace redfish {

// The clearing's two sentences.
QString mayBeSetSentence();
QString anotherToolsSentence(const QString& override);
// "Look at the server's boot override, or start into BIOS setup again."
QString lookAgainSentence();
// A start that failed, with what the clearing of its override came to.
base::Error failureAfterClearing(const QString& sentence, const std::optional<QString>& cleared);
// A start whose restart failed, after the clearing.
base::Error powerChangeFailure(const base::Error& error, const std::optional<QString>& cleared);
// A read the start needed failed.
base::Error setupReadFailure(const base::Error& error);
// A queued change that could not be followed to its end.
QString queuedSentence(bool taskDone);
QString answerLostSentence();
QString queuedMarkUnwrittenSentence();

} // namespace redfish

} // namespace zorv::core
