#include "core/drivers/kvmd/kvmd_live_handle.h"

#include "core/drivers/kvmd/kvmd_console_line.h"
#include "core/drivers/kvmd/kvmd_live_reads.h"
#include "core/drivers/kvmd/kvmd_webrtc.h"

#include <QTimer>

#include <algorithm>

namespace zorv::core {

KvmdLive::Handle::Handle(KvmdLive* live, qint64 countBase) : live(live), countBase(countBase) {}

KvmdLive::Handle::~Handle()
{
    if (live)
        live->leave(this, false);
}

int KvmdLive::Handle::pointerMode() const
{
    return live ? live->devicePointerMode() : 0;
}

QString KvmdLive::Handle::transport() const
{
    return live ? live->word : QString();
}

QString KvmdLive::Handle::fallbackReason() const
{
    return live ? live->reason : QString();
}

void KvmdLive::Handle::decodeFailed()
{
    if (live)
        live->decodeFailed();
}

void KvmdLive::Handle::shape(Need need)
{
    if (!live)
        return;
    Viewer* viewer = live->viewerOf(this);
    if (!viewer || viewer->need == need)
        return;
    viewer->need = need;
    if (live->scheduled && live->askTimer->isActive())
        live->askLater();
}

void KvmdLive::Handle::askKeyFrame()
{
    if (live)
        live->askNativeKeyFrame();
}

void KvmdLive::Handle::askControl(bool take)
{
    if (live)
        live->askControl(this, take);
}

bool KvmdLive::Handle::hasControl() const
{
    return live && live->controlled(this);
}

KvmdConsoleLine* KvmdLive::Handle::line() const
{
    return live ? live->consoleFor(this) : nullptr;
}

void KvmdLive::Handle::key(std::uint16_t usage, bool down)
{
    if (KvmdConsoleLine* console = line())
        console->key(usage, down);
}

void KvmdLive::Handle::pointerAt(int x, int y)
{
    if (KvmdConsoleLine* console = line())
        console->pointerAt(x, y);
}

void KvmdLive::Handle::pointerShifted(int dx, int dy)
{
    if (KvmdConsoleLine* console = line())
        console->pointerShifted(dx, dy);
}

void KvmdLive::Handle::button(int button, bool down)
{
    if (KvmdConsoleLine* console = line())
        console->button(button, down);
}

void KvmdLive::Handle::wheel(int dx, int dy)
{
    if (KvmdConsoleLine* console = line())
        console->wheel(dx, dy);
}

void KvmdLive::Handle::releaseAll()
{
    if (KvmdConsoleLine* console = line())
        console->releaseAll();
}

void KvmdLive::Handle::close()
{
    shut = true;
    if (live)
        live->leave(this, true);
}

qint64 KvmdLive::Handle::pictureCount() const
{
    return live ? live->nativeCount() - countBase : 0;
}

void KvmdLive::Handle::noteNativePicture(quint64 lostNow)
{
    if (!counting) {
        counting = true;
        lostAtStart = lostNow;
    }
}

std::uint64_t KvmdLive::Handle::droppedPictures() const
{
    if (counting && live)
        lastDropped = std::max(lastDropped, live->nativeLost() - lostAtStart);
    return lastDropped;
}

} // namespace zorv::core
