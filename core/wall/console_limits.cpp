#include "core/wall/console_limits.h"

#include "core/wall/driver_paces.h"

namespace zorv::core {

RfbScreen::Limits rfbLimitsOf(const ConsolePace& c)
{
    RfbScreen::Limits limits;
    limits.givenBackAfter = c.givenBackAfter;
    limits.lineOpening = c.lineOpening;
    limits.handshakeTimeout = c.handshakeTimeout;
    limits.picturePace = c.picturePace;
    limits.lookedPace = c.lookedPace;
    limits.lookedWindow = c.lookedWindow;
    limits.probeAfter = c.probeAfter;
    limits.probeAnswer = c.probeAnswer;
    limits.answerTimeout = c.answerTimeout;
    limits.readTimeout = c.readTimeout;
    limits.messageGap = c.messageGap;
    for (std::size_t i = 0; i < 4; ++i)
        limits.failureWaits[i] = c.failureWaits[i];
    limits.sessionLasted = c.sessionLasted;
    limits.watchInterval = c.watchInterval;
    limits.lineClosing = c.lineClosing;
    limits.settleDelay = c.settleDelay;
    limits.inputWait = c.inputWait;
    limits.typingBatch = c.typingBatch;
    limits.typingPause = c.typingPause;
    limits.largestMessage = c.largestMessage;
    limits.readBacklog = c.readBacklog;
    limits.lineRoom = c.lineRoom;
    limits.cpuRate = c.cpuRate;
    limits.cpuCap = c.cpuCap;
    limits.idlePace = c.idlePace;
    limits.idleAfter = c.idleAfter;
    limits.usLayout = c.usLayout;
    limits.name = c.name;
    return limits;
}

} // namespace zorv::core
