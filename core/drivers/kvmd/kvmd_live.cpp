#include "core/drivers/kvmd/kvmd_live.h"

#include "base/error.h"
#include "core/drivers/kvmd/kvmd_console_line.h"
#include "core/drivers/kvmd/kvmd_device.h"
#include "core/drivers/kvmd/kvmd_live_handle.h"
#include "core/drivers/kvmd/kvmd_live_reads.h"
#include "core/drivers/kvmd/kvmd_stream.h"
#include "core/drivers/kvmd/kvmd_webrtc.h"
#include "core/journal/video_diagnostics.h"
#include "core/net/answer_soon.h"
#include "core/wall/wall_records.h"

#include <QTimer>

#include <algorithm>

namespace zorv::core {

namespace {

QTimer* singleShot(QObject* owner, std::function<void()> fired)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(fired));
    return timer;
}

} // namespace

KvmdLive::KvmdLive(KvmdDevice* device, Paces paces, QObject* parent)
    : OwnLive(parent), device(device), paces(paces), nativeWait(paces.nativeRetryFirst),
      nativeTimer(singleShot(this, [this] { openNative(); })),
      streamWait(paces.streamRetryFirst),
      streamTimer(singleShot(this, [this] { streamTimerFired(); })),
      silenceTimer(singleShot(this, [this] { streamSilent(); })),
      askTimer(singleShot(this, [this] { ask(); }))
{
    clock.start();
    if (!device)
        return;
    connect(device, &KvmdDevice::statusChanged, this, &KvmdLive::deviceChanged);
    connect(device, &KvmdDevice::passGiven, this, &KvmdLive::signedInAnew);
    const Status status = device->status();
    state = status.state;
    errorCode = status.error.code;
    errorMessage = status.error.message;
    pointerMode = devicePointerMode();
}

KvmdLive::~KvmdLive()
{
    for (const Viewer& viewer : viewers)
        if (viewer.handle)
            viewer.handle->detach();
    viewers.clear();
    if (console) {
        std::unique_ptr<KvmdConsoleLine> line(std::exchange(console, nullptr));
        KvmdConsoleLine::letGo(line, {}, {});
    }
    // Either may be emitting further up the stack: closed and stopped now, deleted later.
    retireNative();
    dropStream();
}

KvmdLive::Viewer* KvmdLive::viewerOf(const Handle* handle)
{
    for (Viewer& viewer : viewers)
        if (viewer.handle == handle)
            return &viewer;
    return nullptr;
}

QList<QPointer<KvmdLive::Handle>> KvmdLive::viewerHandles() const
{
    QList<QPointer<Handle>> handles;
    handles.reserve(qsizetype(viewers.size()));
    for (const Viewer& viewer : viewers)
        handles.append(viewer.handle);
    return handles;
}

qint64 KvmdLive::nativeCount() const
{
    return nativeEndedCount + (native ? native->picturesReceived() : 0);
}

quint64 KvmdLive::nativeLost() const
{
    return nativeEndedLost + (native ? native->picturesLost() : 0);
}

std::unique_ptr<Live> KvmdLive::openHandle(Live::Need need)
{
    auto handle = std::make_unique<Handle>(this, nativeCount());
    Handle* made = handle.get();
    if (ended || !deviceThere()) {
        made->detach();
        answerSoon(made, [made, code = endCode, message = endMessage] {
            if (!made->closedByViewer())
                Q_EMIT made->closed(code, message);
        });
        return handle;
    }
    const bool first = viewers.empty();
    viewers.push_back(Viewer{made, need, 0, std::nullopt});
    answerSoon(made, [made] {
        if (made->isOpen())
            Q_EMIT made->opened();
    });
    if (first) {
        reason.clear();
        word.clear();
        nativeWait = paces.nativeRetryFirst;
        nativeTimer->start(0);
        openAlternate();
    } else {
        if (scheduled && askTimer->isActive())
            askLater();
        if (nativeFlows)
            askNativeKeyFrame();
    }
    return handle;
}

void KvmdLive::deviceChanged()
{
    if (!deviceThere())
        return;
    const int mode = devicePointerMode();
    if (mode != pointerMode) {
        pointerMode = mode;
        for (const QPointer<Handle>& handle : viewerHandles())
            if (handle && handle->isOpen())
                Q_EMIT handle->pointerModeChanged();
    }
    if (!deviceThere())
        return;
    const Status status = device->status();
    if (status.state == state && status.error.code == errorCode && status.error.message == errorMessage)
        return;
    state = status.state;
    errorCode = status.error.code;
    errorMessage = status.error.message;
    for (const QPointer<Handle>& handle : viewerHandles())
        if (handle && handle->isOpen())
            Q_EMIT handle->stateChanged(state, errorCode, errorMessage);
}

int KvmdLive::devicePointerMode() const
{
    if (!deviceThere())
        return 0;
    const std::optional<bool> absolute = KvmdLiveReads::mouseAbsolute(*device);
    return !absolute ? 0 : *absolute ? 1 : 2;
}

void KvmdLive::setTransport(const QString& next, bool evenUnchanged)
{
    if (next == word && !evenUnchanged)
        return;
    static const QStringList words{QStringLiteral("connecting"), QStringLiteral("webrtc"), QStringLiteral("mjpeg"),
                                   QStringLiteral("snapshots"), QStringLiteral("reconnecting")};
    VideoDiagnostics::record("video_transport", {{"value", qint64(words.indexOf(next))}});
    word = next;
    for (const QPointer<Handle>& handle : viewerHandles())
        if (handle && handle->isOpen())
            Q_EMIT handle->transportChanged();
}

void KvmdLive::leave(Handle* handle, bool byClose)
{
    handle->detach();
    std::erase_if(viewers, [handle](const Viewer& viewer) { return viewer.handle == handle; });
    if (holder == handle) {
        const bool down = giveBack({});
        if (down && byClose)
            answerSoon(handle, [handle] { Q_EMIT handle->leftDown(); });
    }
    if (viewers.empty())
        stopAll();
}

void KvmdLive::stopAll()
{
    snapshotsOn = false;
    nativeTimer->stop();
    nativeFlows = false;
    retireNative();
    askTimer->stop();
    streamTimer->stop();
    silenceTimer->stop();
    dropStream();
}

void KvmdLive::endAll(const QString& code, const QString& message)
{
    const QPointer<Handle> formerHolder = holder;
    const bool down = giveBack({});
    const QList<QPointer<Handle>> former = viewerHandles();
    viewers.clear();
    stopAll();
    for (const QPointer<Handle>& handle : former) {
        if (!handle)
            continue;
        Handle* viewer = handle.data();
        viewer->detach();
        const bool held = viewer == formerHolder;
        answerSoon(viewer, [viewer, held, down, code, message] {
            if (held && down)
                Q_EMIT viewer->leftDown();
            if (held && !viewer->closedByViewer())
                Q_EMIT viewer->controlChanged(false, code, message);
            if (!viewer->closedByViewer())
                Q_EMIT viewer->closed(code, message);
        });
    }
}

void KvmdLive::end(const base::Error& error)
{
    if (ended)
        return;
    ended = true;
    endCode = error.codeText();
    endMessage = error.messageText();
    endAll(endCode, endMessage);
    if (device)
        device->disconnect(this);
    device = nullptr;
}

} // namespace zorv::core
