// The live picture's two roads on the device's side: the Janus signalling line and the
// MJPEG picture stream, with waking the streamer when it sleeps.
#include "core/drivers/kvmd/kvmd_device.h"

#include "core/drivers/kvmd/kvmd_replies.h"
#include "core/drivers/kvmd/kvmd_stream.h"
#include "core/net/device_line.h"

namespace zorv::core {

void KvmdDevice::openVideoLine(std::function<void(base::Result<std::unique_ptr<DeviceLine>>)> done)
{
    withToken([this, done = std::move(done)](base::Result<QByteArray> got) {
        if (!got.ok()) {
            done(got.takeError());
            return;
        }
        const QByteArray sessionToken = got.value();
        DeviceLine::Road road;
        road.url = address;
        road.target = "/janus/ws";
        road.cookie = kvmdSessionCookie(sessionToken);
        road.noCredential = sessionToken.isEmpty();
        road.pinned = knownByCertificate;
        road.pinnedDigest = certificate;
        DeviceLine::Limits limits;
        limits.openMs = quint32(std::max(paces.connect, 0));
        limits.outgoingRoom = 131072;
        limits.closeWaitMs = 2000;
        limits.sendTimeoutMs = 250;
        limits.largestMessage = 131072;
        limits.bytesPerSecond = 1048576;
        limits.messagesPerSecond = 2000;
        auto line = std::make_unique<DeviceLine>(road, limits);
        line->asSignalling(QByteArrayLiteral("janus-protocol"));
        videoLines.removeIf([](const QPointer<DeviceLine>& kept) { return kept.isNull(); });
        videoLines.append(line.get());
        connect(line.get(), &DeviceLine::letIn, this, [this] {
            pictureWantedAt = now();
            openAwakeLine();
        });
        connect(line.get(), &DeviceLine::ended, this, [this, sessionToken](line::End why) {
            const bool refused = why == line::End::SignedOut || why == line::End::Refused;
            if (refused && sessionToken == token && now() >= videoDropUntil) {
                token.clear();
                videoDropUntil = now() + paces.wrongPasswordWait;
            }
        });
        connect(this, &QObject::destroyed, line.get(), &DeviceLine::drop);
        done(std::move(line));
    });
}

std::unique_ptr<KvmdStream> KvmdDevice::openStream()
{
    pictureWantedAt = now();
    return std::make_unique<KvmdStream>(this);
}

base::Result<QNetworkReply*> KvmdDevice::openReply(const Ask& ask, const QByteArray& sessionToken)
{
    return asker.sendNow(ask, sessionToken);
}

std::optional<base::Error> KvmdDevice::replyFailure(const QNetworkReply* reply) const
{
    return DeviceAsker::failureOf(reply);
}

base::Error KvmdDevice::wakeStreamer()
{
    if (awakeLine && now() - lineOpenedAt > paces.wait)
        closeAwakeLine();
    openAwakeLine();
    return {"no_stream", "Video stream is idle - waking it up"};
}

bool KvmdDevice::pictureLately() const
{
    return screenSizeKept && now() - pictureOnlineAt <= paces.lookEvery;
}

bool KvmdDevice::picturesStreamed() const
{
    return !streams.isEmpty();
}

bool KvmdDevice::videoLineOpen() const
{
    return std::any_of(videoLines.begin(), videoLines.end(),
                       [](const QPointer<DeviceLine>& line) { return line && line->isLetIn(); });
}

void KvmdDevice::leaveStreams()
{
    const QList<KvmdStream*> running = std::exchange(streams, {});
    for (KvmdStream* stream : running)
        stream->deviceGone();
}

} // namespace zorv::core
