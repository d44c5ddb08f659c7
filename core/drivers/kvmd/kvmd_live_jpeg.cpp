#include "core/drivers/kvmd/kvmd_live.h"

#include "base/result.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_live_handle.h"
#include "core/drivers/kvmd/kvmd_live_reads.h"
#include "core/drivers/kvmd/kvmd_stream.h"
#include "core/rules/kvmd_picture_size.h"
#include "core/wall/wall_records.h"

#include <QHash>
#include <QTimer>

#include <algorithm>

namespace zorv::core {

namespace {

// The width asked of the device: the largest picture it gives.
constexpr int snapshotWidth = 16384;

bool showable(const std::optional<QSize>& size)
{
    return size && size->width() >= 1 && size->width() <= 16384 && size->height() >= 1 && size->height() <= 16384
        && qint64(size->width()) * size->height() <= 40000000;
}

} // namespace

void KvmdLive::openAlternate()
{
    failures = 0;
    noStream = false;
    retried = false;
    lastSnapshot.reset();
    streamWait = paces.streamRetryFirst;
    if (held && now() < heldUntil) {
        snapshotsOn = true;
        ask();
        streamTimer->start(int(std::max<qint64>(0, heldUntil - now())));
        return;
    }
    held = false;
    openStream();
}

void KvmdLive::openStream()
{
    if (nativeFlows || !deviceThere() || viewers.empty())
        return;
    delivered = false;
    silenceTimer->stop();
    // The device lets one stream run at a time: the old one goes before the new one is made.
    dropStream();
    stream = device->openStream().release();
    KvmdStream* made = stream;
    connect(made, &KvmdStream::pictureCame, this, [this, made](const QByteArray& jpeg) {
        if (stream == made)
            streamPicture(jpeg);
    });
    connect(made, &KvmdStream::ended, this, [this, made](const QString& code, const QString& message) {
        if (stream == made)
            streamEnded(code, message);
    });
}

void KvmdLive::dropStream()
{
    if (!stream)
        return;
    KvmdStream* old = std::exchange(stream, nullptr);
    old->stop();
    old->deleteLater();
}

void KvmdLive::streamPicture(const QByteArray& jpeg)
{
    const QPointer<KvmdLive> self(this);
    const bool handed = handStill(jpeg, false);
    if (!self)
        return;
    if (!handed) {
        if (!silenceTimer->isActive())
            silenceTimer->start(int(KvmdLiveReads::streamSilence(*device)));
        return;
    }
    silenceTimer->stop();
    streamLastAt = now();
    if (!delivered) {
        delivered = true;
        streamFirstAt = streamLastAt;
        snapshotsOn = false;
        askTimer->stop();
        noStream = false;
        retried = false;
    }
}

void KvmdLive::streamSilent()
{
    if (!stream)
        return;
    dropStream();
    streamEnded(QStringLiteral("bad_response"), QStringLiteral("The device's stream sends no pictures"));
}

void KvmdLive::streamEnded(const QString& code, const QString& message)
{
    if (stream)
        std::exchange(stream, nullptr)->deleteLater();
    silenceTimer->stop();
    if (!deviceThere()) {
        endAll(code, message);
        return;
    }
    if (delivered) {
        if (streamLastAt - streamFirstAt >= qint64(paces.streamRetryMost))
            streamWait = paces.streamRetryFirst;
        streamTimer->start(int(streamWait));
        streamWait = std::min(streamWait * 2, qint64(paces.streamRetryMost));
    } else if (code == QLatin1String("no_stream_here")) {
        holdStream();
    } else if (code == QLatin1String("no_stream")) {
        if (retried)
            holdStream();
        else
            noStream = true;
    } else if (code == QLatin1String("bad_response") || snapshotsOn || native) {
        streamTimer->start(int(streamWait));
        streamWait = std::min(streamWait * 2, qint64(paces.streamRetryMost));
    } else {
        endAll(code, message);
        return;
    }
    if (!snapshotsOn) {
        snapshotsOn = true;
        failures = 0;
        ask();
    }
}

void KvmdLive::holdStream()
{
    held = true;
    heldUntil = now() + paces.streamHold;
    streamTimer->start(int(paces.streamHold));
}

void KvmdLive::streamTimerFired()
{
    if (viewers.empty() || !deviceThere() || stream)
        return;
    held = false;
    noStream = false;
    retried = false;
    openStream();
}

void KvmdLive::signedInAnew()
{
    if (!held)
        return;
    held = false;
    if (viewers.empty() || stream)
        return;
    streamWait = paces.streamRetryFirst;
    streamTimer->start(int(streamWait));
    streamWait = std::min(streamWait * 2, qint64(paces.streamRetryMost));
}

void KvmdLive::ask()
{
    if (!snapshotsOn || asking || viewers.empty() || !deviceThere())
        return;
    asking = true;
    askStartedAt = now();
    const QPointer<KvmdLive> self(this);
    device->askLivePicture(snapshotWidth, [self](base::Result<Snapshot> answer) {
        if (self)
            self->snapshotCame(std::move(answer));
    });
}

void KvmdLive::snapshotCame(base::Result<Snapshot> answer)
{
    asking = false;
    if (!snapshotsOn || viewers.empty() || nativeFlows)
        return;
    if (!answer) {
        scheduled = false;
        if (answer.error().is("no_stream")) {
            askTimer->start(int(paces.noStreamRetry));
            return;
        }
        if (++failures > 2 && !native) {
            endAll(answer.error().codeText(), answer.error().messageText());
            return;
        }
        askTimer->start(int(paces.snapshotRetry));
        return;
    }
    failures = 0;
    const QPointer<KvmdLive> self(this);
    handStill(answer->picture, true);
    if (!self || !snapshotsOn || viewers.empty())
        return;
    if (noStream && !retried && !(held && now() < heldUntil) && !stream) {
        retried = true;
        openStream();
    }
    askLater();
}

void KvmdLive::askLater()
{
    scheduled = true;
    qint64 rate = 1;
    for (const Viewer& viewer : viewers)
        rate = std::max<qint64>(rate, viewer.need.maxFps);
    rate = std::min<qint64>(rate, paces.snapshotsPerSecond < 2 ? 1 : paces.snapshotsPerSecond);
    askTimer->start(int(std::max<qint64>(0, askStartedAt + 1000 / rate - now())));
}

bool KvmdLive::handStill(const QByteArray& bytes, bool fromSnapshot)
{
    if (nativeFlows)
        return false;
    const std::optional<QSize> size = pngSize(bytes);
    if (!showable(size))
        return false;
    const QPointer<KvmdLive> self(this);
    setTransport(fromSnapshot ? QStringLiteral("snapshots") : QStringLiteral("mjpeg"));
    if (!self)
        return true;
    bool repeat = false;
    if (fromSnapshot) {
        const std::pair<size_t, qsizetype> seen{qHash(bytes, 0), bytes.size()};
        repeat = lastSnapshot == seen;
        lastSnapshot = seen;
    }
    const Live::Video video{false, size->width(), size->height(), false};
    const Live::Picture picture{false, true, 0, liveStampUs(), bytes, 0, false};
    walk(video, picture, [repeat](const Viewer& viewer) { return !repeat || viewer.pictures == 0; });
    return true;
}

} // namespace zorv::core
