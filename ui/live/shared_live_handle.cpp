#include "ui/live/shared_live_handle.h"

#include "ui/live/shared_live_group.h"

#include <algorithm>

namespace zorv::ui {

SharedLiveHandle::SharedLiveHandle(SharedLiveGroup& joined, Need wanted) : Live(nullptr), group(&joined), need(wanted)
{
    joinCount = joined.live ? joined.live->droppedPictures() : 0;
    joined.handles.append(this);
    QMetaObject::invokeMethod(
        this, [this, at = QPointer<SharedLiveGroup>(&joined)] {
            if (at)
                at->attach(*this);
        },
        Qt::QueuedConnection);
}

SharedLiveHandle::~SharedLiveHandle()
{
    leave();
}

core::Live* SharedLiveHandle::openLive() const
{
    if (!group || !group->live || !group->live->isOpen())
        return nullptr;
    return group->live.get();
}

core::Live* SharedLiveHandle::controlled() const
{
    core::Live* live = openLive();
    if (!live || group->holder != this || group->releasing || !live->hasControl())
        return nullptr;
    return live;
}

int SharedLiveHandle::pointerMode() const
{
    core::Live* live = openLive();
    return live ? live->pointerMode() : 0;
}

bool SharedLiveHandle::isOpen() const
{
    return openLive() != nullptr;
}

QString SharedLiveHandle::transport() const
{
    core::Live* live = openLive();
    return live ? live->transport() : QString();
}

QString SharedLiveHandle::fallbackReason() const
{
    core::Live* live = openLive();
    return live ? live->fallbackReason() : QString();
}

void SharedLiveHandle::decodeFailed()
{
    if (core::Live* live = openLive())
        live->decodeFailed();
}

std::uint64_t SharedLiveHandle::droppedPictures() const
{
    if (core::Live* live = openLive()) {
        const std::uint64_t count = live->droppedPictures();
        countSeen = std::max(countSeen, count > joinCount ? count - joinCount : 0);
    }
    return countSeen;
}

bool SharedLiveHandle::mayOpenAgain(const QString& code) const
{
    return closedMayReopen && code == closeCode;
}

void SharedLiveHandle::shape(Need wanted)
{
    need = wanted;
    if (group)
        group->reshape();
}

void SharedLiveHandle::askKeyFrame()
{
    waitKeyFrame = true;
    if (core::Live* live = openLive())
        live->askKeyFrame();
}

void SharedLiveHandle::askControl(bool take)
{
    if (group)
        group->askControl(*this, take, QString());
}

core::Live::Owner SharedLiveHandle::controlOwner() const
{
    core::Live* live = openLive();
    if (!live)
        return {};
    if (group->holder && group->holder != this)
        return Owner{QString(), QString(), true};
    return live->controlOwner();
}

void SharedLiveHandle::takeOver(const QString& owner)
{
    if (group && !owner.isEmpty())
        group->askControl(*this, true, owner);
}

void SharedLiveHandle::setRelative(bool on)
{
    relative = on;
}

bool SharedLiveHandle::hasControl() const
{
    return controlled() != nullptr;
}

void SharedLiveHandle::key(std::uint16_t usage, bool down)
{
    if (core::Live* live = controlled())
        live->key(usage, down);
}

void SharedLiveHandle::pointerAt(int x, int y)
{
    if (core::Live* live = controlled())
        live->pointerAt(x, y);
}

void SharedLiveHandle::pointerShifted(int dx, int dy)
{
    if (core::Live* live = controlled())
        live->pointerShifted(dx, dy);
}

void SharedLiveHandle::button(int which, bool down)
{
    if (core::Live* live = controlled())
        live->button(which, down);
}

void SharedLiveHandle::wheel(int dx, int dy)
{
    if (core::Live* live = controlled())
        live->wheel(dx, dy);
}

void SharedLiveHandle::releaseAll()
{
    if (core::Live* live = controlled())
        live->releaseAll();
}

void SharedLiveHandle::close()
{
    leave();
}

void SharedLiveHandle::leave()
{
    if (!group)
        return;
    SharedLiveGroup* from = group;
    // Cleared last: the give-back of a holder that leaves still finds it in the group.
    from->leave(*this);
    group = nullptr;
}

} // namespace zorv::ui
