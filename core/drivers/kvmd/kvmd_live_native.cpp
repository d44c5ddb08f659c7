#include "core/drivers/kvmd/kvmd_live.h"

#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_live_handle.h"
#include "core/drivers/kvmd/kvmd_live_reads.h"
#include "core/drivers/kvmd/kvmd_webrtc.h"
#include "core/journal/video_diagnostics.h"

#include <QTimer>

#include <limits>

namespace zorv::core {

void KvmdLive::openNative()
{
    if (native || !deviceThere() || viewers.empty())
        return;
    native = new KvmdWebRtc(device, KvmdWebRtc::Paces{});
    KvmdWebRtc* run = native;
    connect(run, &KvmdWebRtc::pictureCame, this, [this, run](const QByteArray& annexB, bool key, qlonglong arrivedUs) {
        if (native == run)
            nativePicture(annexB, key, arrivedUs);
    });
    connect(run, &KvmdWebRtc::ended, this, [this, run](const QString& code, const QString& why) {
        if (native == run)
            nativeEnded(code, why);
    });
    run->start();
}

void KvmdLive::nativePicture(const QByteArray& annexB, bool key, qint64 arrivedUs)
{
    if (viewers.empty())
        return;
    if (!nativeFlows) {
        if (!key)
            return;
        nativeFlows = true;
        nativeFirstAt = now();
        reason.clear();
        snapshotsOn = false;
        askTimer->stop();
        streamTimer->stop();
        silenceTimer->stop();
        dropStream();
        const QPointer<KvmdLive> self(this);
        setTransport(QStringLiteral("webrtc"));
        if (!self)
            return;
    }
    handNative(annexB, key, arrivedUs);
}

void KvmdLive::retireNative()
{
    if (!native)
        return;
    KvmdWebRtc* run = std::exchange(native, nullptr);
    run->close();
    nativeEndedCount += run->picturesReceived();
    nativeEndedLost += run->picturesLost();
    run->deleteLater();
}

void KvmdLive::nativeEnded(const QString& code, const QString& why)
{
    if (!native)
        return;
    retireNative();
    const bool wasActive = std::exchange(nativeFlows, false);
    if (wasActive && now() - nativeFirstAt >= qint64(paces.nativeRetryMost))
        nativeWait = paces.nativeRetryFirst;
    reason = why;
    const QPointer<KvmdLive> self(this);
    setTransport(wasActive ? QStringLiteral("reconnecting") : word.isEmpty() ? QStringLiteral("connecting") : word,
                 true);
    if (!self || viewers.empty() || !deviceThere())
        return;
    const bool unsupported = code == QLatin1String("no_native_video") || code == QLatin1String("decode_failed");
    const qint64 wait = unsupported ? qint64(paces.nativeUnsupportedWait) : nativeWait;
    VideoDiagnostics::record(
        "native_retry", {{"delay_ms", wait}, {"was_active", wasActive ? 1 : 0}, {"unsupported", unsupported ? 1 : 0}});
    nativeTimer->start(int(wait));
    nativeWait = std::min(nativeWait * 2, qint64(paces.nativeRetryMost));
    if (wasActive)
        openAlternate();
}

void KvmdLive::decodeFailed()
{
    if (nativeFlows)
        nativeEnded(QStringLiteral("decode_failed"),
                    QStringLiteral("Native video could not be decoded; using the alternate picture path."));
}

void KvmdLive::askNativeKeyFrame()
{
    if (native)
        native->askKeyFrame();
}

void KvmdLive::handNative(const QByteArray& annexB, bool key, qint64 arrivedUs)
{
    const Live::Video video{true, 0, 0, false};
    const Live::Picture picture{true, key, 0, liveStampUs(), annexB, arrivedUs, false};
    walk(video, picture, [&video, key](const Viewer& viewer) { return viewer.video == video || key; });
}

bool KvmdLive::walk(const Live::Video& video, Live::Picture picture, const std::function<bool(const Viewer&)>& wants)
{
    const QPointer<KvmdLive> self(this);
    bool numbered = false;
    for (const QPointer<Handle>& handle : viewerHandles()) {
        if (!self)
            return false;
        Viewer* viewer = handle ? viewerOf(handle) : nullptr;
        if (!viewer || !wants(*viewer))
            continue;
        if (viewer->video != video) {
            viewer->video = video;
            Q_EMIT handle->videoChanged(video);
            if (!self)
                return false;
            viewer = handle ? viewerOf(handle) : nullptr;
            if (!viewer)
                continue;
        }
        if (!numbered) {
            numbered = true;
            lastNumber = lastNumber == std::numeric_limits<std::int32_t>::max() ? 1 : lastNumber + 1;
            picture.number = lastNumber;
        }
        ++viewer->pictures;
        if (picture.h264)
            handle->noteNativePicture(nativeLost());
        Q_EMIT handle->pictureCame(picture);
    }
    return !self.isNull();
}

} // namespace zorv::core
