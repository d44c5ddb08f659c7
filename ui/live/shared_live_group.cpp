#include "ui/live/shared_live_group.h"

#include "base/error.h"
#include "core/wall/wall_source.h"
#include "ui/live/shared_live_handle.h"

#include <QCoreApplication>

#include <algorithm>

namespace zorv::ui {
namespace {

QString words(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

const QString unconfirmed = QStringLiteral("devozid:control_unconfirmed");

} // namespace

SharedLiveGroup::SharedLiveGroup(int releaseTimeout, QObject* parent) : QObject(parent)
{
    releaseTimer.setObjectName(QStringLiteral("release"));
    releaseTimer.setParent(this);
    releaseTimer.setSingleShot(true);
    releaseTimer.setInterval(releaseTimeout);
    connect(&releaseTimer, &QTimer::timeout, this,
            [this] { end(unconfirmed, words("Control release was not confirmed. Reconnecting live video.")); });
}

SharedLiveGroup::~SharedLiveGroup()
{
    if (live && !ended)
        live->close();
    live.reset();
}

void SharedLiveGroup::start(core::WallSource& source, QObject& sourceObject, const QString& machine)
{
    connect(&sourceObject, &QObject::destroyed, this, [this] {
        if (!live && !ended)
            end(QStringLiteral("devozid:source_closed"), words("The source was closed while connecting."));
    });
    source.openLive(machine, need(), [group = QPointer<SharedLiveGroup>(this)](base::Result<std::unique_ptr<core::Live>> answer) {
        if (group)
            group->answered(std::move(answer));
    });
}

void SharedLiveGroup::answered(base::Result<std::unique_ptr<core::Live>> answer)
{
    if (ended)
        return; // a live in the answer goes with it
    if (!answer.ok()) {
        end(answer.error().codeText(), answer.error().messageText());
        return;
    }
    live = std::move(answer).value();
    core::Live* from = live.get();
    connect(from, &core::Live::opened, this, [this] { relay([](SharedLiveHandle& h) { Q_EMIT h.opened(); }); });
    connect(from, &core::Live::transportChanged, this,
            [this] { relay([](SharedLiveHandle& h) { Q_EMIT h.transportChanged(); }); });
    connect(from, &core::Live::pointerModeChanged, this,
            [this] { relay([](SharedLiveHandle& h) { Q_EMIT h.pointerModeChanged(); }); });
    connect(from, &core::Live::controlOwnerChanged, this,
            [this] { relay([](SharedLiveHandle& h) { Q_EMIT h.controlOwnerChanged(); }); });
    connect(from, &core::Live::stateChanged, this, [this](const QString& state, const QString& code, const QString& message) {
        relay([&](SharedLiveHandle& h) { Q_EMIT h.stateChanged(state, code, message); });
    });
    connect(from, &core::Live::videoChanged, this, [this](const core::Live::Video& form) {
        video = form;
        hasVideo = true;
        relay([&](SharedLiveHandle& h) {
            h.waitKeyFrame = true;
            Q_EMIT h.videoChanged(form);
        });
    });
    connect(from, &core::Live::pictureCame, this, &SharedLiveGroup::pictureCame);
    connect(from, &core::Live::controlChanged, this, &SharedLiveGroup::controlAnswered);
    connect(from, &core::Live::leftDown, this, [this] {
        if (lastTaker)
            Q_EMIT lastTaker->leftDown();
    });
    connect(from, &core::Live::closed, this, [this](const QString& code, const QString& message) { end(code, message); });
    reshape();
}

void SharedLiveGroup::relay(const std::function<void(SharedLiveHandle&)>& each)
{
    // The viewers as they stood when the signal came; one may leave while another is told.
    const auto now = handles;
    for (const QPointer<SharedLiveHandle>& handle : now) {
        if (handle && handle->attached && handle->group == this)
            each(*handle);
    }
}

void SharedLiveGroup::pictureCame(const core::Live::Picture& picture)
{
    relay([&](SharedLiveHandle& h) {
        if (picture.h264 && h.waitKeyFrame && !picture.keyFrame)
            return;
        h.waitKeyFrame = false;
        Q_EMIT h.pictureCame(picture);
    });
}

core::Live::Need SharedLiveGroup::need() const
{
    core::Live::Need most{1, 1};
    for (const QPointer<SharedLiveHandle>& handle : handles) {
        if (handle) {
            most.maxWidth = std::max(most.maxWidth, handle->need.maxWidth);
            most.maxFps = std::max(most.maxFps, handle->need.maxFps);
        }
    }
    return most;
}

void SharedLiveGroup::reshape()
{
    if (live && !ended)
        live->shape(need());
}

void SharedLiveGroup::attach(SharedLiveHandle& handle)
{
    if (handle.group != this || ended)
        return;
    handle.attached = true;
    if (!live)
        return;
    QPointer<SharedLiveHandle> guard(&handle);
    if (hasVideo)
        Q_EMIT handle.videoChanged(video);
    if (guard && handle.isOpen())
        Q_EMIT handle.opened();
    if (guard && handle.group == this && live && !ended) {
        reshape();
        live->askKeyFrame();
    }
}

void SharedLiveGroup::askControl(SharedLiveHandle& handle, bool take, const QString& owner)
{
    if (!live || ended)
        return;
    if (take) {
        if ((holder && holder != &handle) || releasing) {
            Q_EMIT handle.controlChanged(false, QStringLiteral("devozid:control_busy"),
                                         words("Keyboard and mouse are in use in another window."));
            return;
        }
        if (!owner.isEmpty() && owner != live->controlOwner().id) {
            Q_EMIT handle.controlChanged(false, QStringLiteral("devozid:owner_changed"),
                                         words("The control holder changed. Ask for control again."));
            return;
        }
        holder = &handle;
        lastTaker = &handle;
        live->setRelative(handle.relative);
        expected.push_back(true);
        if (owner.isEmpty())
            live->askControl(true);
        else
            live->takeOver(owner);
        relay([](SharedLiveHandle& h) { Q_EMIT h.controlOwnerChanged(); });
        return;
    }
    if (holder != &handle) {
        Q_EMIT handle.controlChanged(false, QString(), QString());
        return;
    }
    live->releaseAll();
    if (ended)
        return;
    releasing = true;
    expected.push_back(false);
    if (!releaseTimer.isActive())
        releaseTimer.start();
    live->askControl(false);
}

void SharedLiveGroup::controlAnswered(bool on, const QString& code, const QString& message)
{
    if (ended)
        return;
    const bool owed = !expected.empty();
    const bool take = owed && expected.front();
    if (owed)
        expected.pop_front();
    if (on) {
        if (!take || (!holder && !releasing)) {
            end(unconfirmed, words("An unexpected control reply arrived. Reconnecting live video."));
            return;
        }
        if (!holder && releasing) {
            // The viewer that asked left while its give-back is owed: nothing stays pressed.
            live->releaseAll();
            return;
        }
    }
    const QPointer<SharedLiveHandle> kept = holder;
    if (on && releasing)
        live->releaseAll();
    if (!on && expected.empty()) {
        holder = nullptr;
        releasing = false;
        releaseTimer.stop();
    }
    if (kept && kept->group == this)
        Q_EMIT kept->controlChanged(on, code, message);
    relay([](SharedLiveHandle& h) { Q_EMIT h.controlOwnerChanged(); });
}

void SharedLiveGroup::end(const QString& code, const QString& message)
{
    if (ended)
        return;
    const bool mayReopen = live && live->mayOpenAgain(code);
    endQuietly();
    const auto told = std::exchange(handles, {});
    for (const QPointer<SharedLiveHandle>& handle : told) {
        if (!handle)
            continue;
        handle->group = nullptr;
        handle->closeCode = code;
        handle->closedMayReopen = mayReopen;
        if (handle->attached) {
            Q_EMIT handle->closed(code, message);
        } else {
            // Its viewer gets the handle first.
            QMetaObject::invokeMethod(
                handle.data(), [h = handle.data(), code, message] { Q_EMIT h->closed(code, message); }, Qt::QueuedConnection);
        }
    }
}

void SharedLiveGroup::endQuietly()
{
    if (ended)
        return;
    ended = true;
    releaseTimer.stop();
    if (onEnded)
        onEnded();
    if (live)
        live->close();
    deleteLater();
}

void SharedLiveGroup::leave(SharedLiveHandle& handle)
{
    handles.removeAll(QPointer<SharedLiveHandle>(&handle));
    // Dead entries go too: a handle is only destroyed after it left.
    handles.removeAll(QPointer<SharedLiveHandle>());
    if (holder == &handle && !ended)
        askControl(handle, false, QString());
    if (!handles.isEmpty())
        reshape();
    else
        endQuietly();
}

} // namespace zorv::ui
