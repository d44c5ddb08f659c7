// The starts into BIOS setup still under way when the device is let go: their presses are
// answered, and the clearing of an override they may have set goes to the goodbyes, which
// outlive the device.
#include "core/drivers/redfish/redfish_setup.h"

#include "core/drivers/redfish/controller_goodbyes.h"
#include "core/rules/redfish_paths.h"

namespace zorv::core {

bool RedfishDevice::handTheSetupsOver()
{
    bool clearingNeeded = false;
    bool everySeenSet = true;
    qint64 latestAnswerBy = 0;
    QString system;
    for (const std::shared_ptr<Setup>& setup : std::exchange(setups, {})) {
        setup->answered = true;
        if (!setup->changeSent) {
            settleTheNote(*setup);
            continue;
        }
        clearingNeeded = true;
        everySeenSet = everySeenSet && setup->seenSet;
        latestAnswerBy = std::max(latestAnswerBy, setup->answerBy);
        system = setup->system;
        QString message = QStringLiteral(
            "The connection to the controller was let go of while the server was starting into its BIOS setup: the BIOS "
            "setup boot override may be set, so the next boot may land in the BIOS setup. It is cleared as the "
            "connection goes, and the server's card says so until a look shows it off. Look at the server's boot "
            "override, or start into BIOS setup again.");
        if (setup->queued)
            message += u' ' + (setup->answerLost ? redfish::answerLostSentence() : redfish::queuedSentence(setup->taskDone));
        else if (setup->changeInFlight)
            message += u' ' + redfish::answerLostSentence();
        if (setup->queuedMarkUnwritten && queuedMarkUnwritten())
            message += u' ' + redfish::queuedMarkUnwrittenSentence();
        answerThePress(setup->pressing, base::Error(QStringLiteral("timeout"), message));
    }
    if (!clearingNeeded)
        return false;

    SetupOverrides& notes = setupNotes();
    const qint64 left = latestAnswerBy - clock.elapsed();
    notes.doubtUntil(address, machine,
                     QDateTime::currentDateTimeUtc().addMSecs(everySeenSet || left <= 0 ? 0 : left));

    const QString server = redfish::machineOf(machine).first;
    const bool numbered = server.startsWith(QLatin1String("server:")) && server != QStringLiteral("server:") + QString(32, u'0');
    if (token.isEmpty() || system.isEmpty() || !(numbered || token == acceptedToken))
        return false;

    ControllerGoodbyes::Clearing clearing;
    clearing.where = DeviceAsker::Where{address, knownByCertificate, certificate};
    clearing.connectTime = paces.connect;
    clearing.system = system;
    clearing.token = token;
    clearing.machine = machine;
    clearing.limit = paces.clearingTime;
    clearing.pause = paces.pressFollowPace;
    clearing.sessionPath = reachError ? QString() : sessionPath;
    clearing.giveBackLimit = paces.goodbyeTime;
    clearing.whenDone = [overrides = paces.setupOverrides, address = address, machine = machine,
                         everySeenSet](bool cleared, bool ours) {
        if (cleared && (everySeenSet || ours))
            (overrides ? *overrides : SetupOverrides::shared()).clear(address, machine);
    };
    goodbyes()->clear(std::move(clearing));
    return true;
}

} // namespace zorv::core
