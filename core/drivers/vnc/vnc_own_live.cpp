#include "core/drivers/vnc/vnc_own_live.h"

#include "core/rfb/server_console.h"
#include "core/wall/server_live.h"

#include <QTimer>

namespace zorv::core {

VncViewers::VncViewers(ServerConsole* console, std::function<void()> viewerCame, QObject* parent)
    : QObject(parent), console(console), viewerCame(std::move(viewerCame))
{
}

VncViewers::~VncViewers() = default;

std::unique_ptr<Live> VncViewers::open(Live::Need need, int checkPeriod)
{
    if (viewerCame)
        viewerCame();
    auto live = std::make_unique<ServerLive>(console.data(), checkPeriod);
    live->shape(need);
    viewers.append(live.get());
    return live;
}

void VncViewers::takePicture(const bmc::aspeed::Picture& picture, std::span<const bmc::aspeed::Rect> rects)
{
    viewers.removeIf([](const QPointer<ServerLive>& viewer) { return viewer.isNull(); });
    // A viewer may go while it takes its picture; the copy keeps the walk safe.
    const QList<QPointer<ServerLive>> now = viewers;
    for (const QPointer<ServerLive>& viewer : now) {
        if (viewer)
            viewer->takePicture(picture, rects);
    }
}

void VncViewers::endAll(const base::Error& error)
{
    const QList<QPointer<ServerLive>> now = std::exchange(viewers, {});
    const QString code = error.codeText();
    const QString message = error.messageText();
    for (const QPointer<ServerLive>& viewer : now) {
        if (!viewer)
            continue;
        viewer->close();
        ServerLive* live = viewer.data();
        QTimer::singleShot(0, live, [live, code, message] { Q_EMIT live->closed(code, message); });
    }
}

bool VncViewers::anyHoldsControl() const
{
    for (const QPointer<ServerLive>& viewer : viewers) {
        if (viewer && viewer->hasControl())
            return true;
    }
    return false;
}

VncOwnLive::VncOwnLive(VncViewers* viewers, int liveCheckPeriod) : viewers(viewers), liveCheckPeriod(liveCheckPeriod)
{
}

VncOwnLive::~VncOwnLive() = default;

std::unique_ptr<Live> VncOwnLive::openHandle(Live::Need need)
{
    if (ended)
        return refusedLive(endError);
    if (!viewers)
        return refusedLive(base::Error("no_picture", "The VNC server is not on the wall"));
    return viewers->open(need, liveCheckPeriod);
}

void VncOwnLive::end(const base::Error& error)
{
    if (ended)
        return;
    ended = true;
    endError = error;
    if (viewers)
        viewers->endAll(error);
}

bool VncOwnLive::holdsControl() const
{
    return viewers && viewers->anyHoldsControl();
}

} // namespace zorv::core
