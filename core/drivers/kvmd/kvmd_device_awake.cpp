#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/net/awake_line.h"

namespace zorv::core {

namespace {

constexpr qint64 eventTextLimit = 262144;

} // namespace

// The event line with "stream=1" is what wakes kvmd's streamer; its messages also tell of the
// power board.
void KvmdDevice::openAwakeLine()
{
    if (awakeLine || (token.isEmpty() && !signInOff))
        return;
    DeviceLine::Road road;
    road.url = address;
    road.target = kvmdEventLineTarget("1", token, versionEndpoint == true);
    road.cookie = kvmdSessionCookie(token);
    road.noCredential = token.isEmpty();
    road.pinned = knownByCertificate;
    road.pinnedDigest = certificate;

    auto* line = new AwakeLine(road, paces.connect, this);
    awakeLine = line;
    lineOpenedAt = now();
    forgetHeardBoard();
    line->keepAwake(eventTextLimit, paces.linePingEvery);
    connect(line, &AwakeLine::heard, this, [this, line] {
        if (awakeLine == line)
            lineHeardAt = now();
    });
    connect(line, &AwakeLine::said, this, [this, line](const QByteArray& text) {
        if (awakeLine == line)
            takeEvent(text);
    });
    connect(line, &AwakeLine::ended, this, [this, line] {
        if (awakeLine != line)
            return;
        closeAwakeLine();
        Q_EMIT boardSaid();
    });
    line->line().open();
    awakeKeeper.start();
}

void KvmdDevice::keepAwakeLine()
{
    if (picturesStreamed() || videoLineOpen())
        pictureWantedAt = now();
    if (picturesStreamed()) {
        openAwakeLine();
        return;
    }
    if (awakeLine && now() - pictureWantedAt <= paces.pictureWantedFor)
        return;
    closeAwakeLine();
    awakeKeeper.stop();
}

void KvmdDevice::closeAwakeLine()
{
    if (!awakeLine)
        return;
    awakeLine->deleteLater();
    awakeLine = nullptr;
}

} // namespace zorv::core
