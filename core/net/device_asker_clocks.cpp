#include "core/net/device_asker_clocks.h"

#include "core/net/device_asker_marks.h"

#include <QNetworkReply>

#include <limits>

namespace zorv::core::detail {

RequestClocks::RequestClocks(QNetworkReply* reply, qint64 early, qint64 total, qint64 quiet)
    : QObject(reply), reply(reply), earlyAt(early), totalAt(total), quietFor(quiet)
{
    since.start();
    arm(0);
}

void RequestClocks::fired()
{
    if (reply->isFinished())
        return;
    const qint64 now = since.elapsed();
    const auto giveUp = [this](const char* why) {
        reply->setProperty(marks::gaveUp, QByteArray(why));
        reply->abort();
    };
    if (earlyAt >= 0 && now >= earlyAt) {
        earlyAt = -1;
        if (marks::isSet(reply, marks::saysWhenOut) && !marks::isSet(reply, marks::wentOut))
            return giveUp("unreachable");
    }
    if ((totalAt >= 0 && now >= totalAt) || (quietFor >= 0 && now - lastMove >= quietFor))
        return giveUp("timeout");
    arm(now);
}

void RequestClocks::arm(qint64 now)
{
    qint64 next = std::numeric_limits<qint64>::max();
    if (earlyAt >= 0)
        next = qMin(next, earlyAt);
    if (totalAt >= 0)
        next = qMin(next, totalAt);
    if (quietFor >= 0)
        next = qMin(next, lastMove + quietFor);
    if (next == std::numeric_limits<qint64>::max())
        return;
    const qint64 wait = qBound(qint64(0), next - now, qint64(std::numeric_limits<int>::max()));
    timer.start(wait, this, [this] { fired(); });
}

} // namespace zorv::core::detail
