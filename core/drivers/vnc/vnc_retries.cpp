#include "core/drivers/vnc/vnc_retries.h"

#include "core/wall/driver_paces.h"

#include <algorithm>

namespace zorv::core {

VncRetries::VncRetries(const VncPace& pace) : pace(pace) {}

std::int64_t VncRetries::after(const QString& code, bool wasUp, bool byServer, std::int64_t openedFor,
    std::int64_t signInWait, std::int64_t now)
{
    if (code == u"auth_failed")
        return signInWait;
    if (code == u"no_password")
        return pace.noPasswordWait;
    if (code == u"bad_response" || code == u"no_picture") {
        const int n = badAnswers++;
        return std::min(pace.badAnswerWait << std::min(n, 5), pace.badAnswerWaitMax);
    }
    if (code == u"no_stream" || code == u"stopped")
        return std::max<std::int64_t>(signInWait, 1000);
    // Only the server's own end of a session that was up is a drop: one this program chose
    // (a time-out, a limit, its own slowness) says nothing of the server.
    if (wasUp && byServer && code != u"timeout") {
        if ((lastDropAt >= 0 && now - lastDropAt >= pace.dropMemory) || openedFor >= pace.longSession) {
            drops = 0;
            dropNote.clear();
        }
        const int n = drops;
        lastDropAt = now;
        failures = 0;
        drops = n + 1;
        if (n == 0)
            return std::max<std::int64_t>(signInWait, 0);
        const std::int64_t wait = std::max(signInWait, pace.dropWaits[std::size_t(std::min(n, 3))]);
        noteUntil = now + wait;
        dropNote = QStringLiteral("The VNC server ends every connection after about %1 s: Zorv connects to it "
                                  "less often meanwhile, and at once while somebody watches it enlarged")
                       .arg((std::max<std::int64_t>(openedFor, 0) + 500) / 1000);
        return wait;
    }
    const int n = failures++;
    return std::max(signInWait, std::min(pace.failureWait << std::min(n, 10), pace.dropWaits[0]));
}

void VncRetries::sawOpenFor(std::int64_t openFor)
{
    if (drops > 0 && openFor >= pace.longSession) {
        drops = 0;
        dropNote.clear();
    }
}

bool VncRetries::droppedRepeatedly(const QString& code, std::int64_t now) const
{
    return drops >= 2 && !dropNote.isEmpty() && now < noteUntil && code == u"dropped";
}

} // namespace zorv::core
