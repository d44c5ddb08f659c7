#pragma once

#include "base/result.h"
#include "core/wall/live.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace zorv::core {
class WallSource;
}

namespace zorv::ui {

class SharedLiveHandle;

// The viewers of one machine on one live of its source: relays the live's signals to every
// viewer, holds H.264 pictures back from a viewer until a key frame, and arbitrates keyboard
// and mouse control between the viewers. It ends once, by a failure (every viewer is told
// closed()) or quietly when its last viewer leaves, and then deletes itself later.
class SharedLiveGroup : public QObject {
public:
    SharedLiveGroup(int releaseTimeout, QObject* parent);
    // Closes and destroys the live.
    ~SharedLiveGroup() override;

    // Asks the source once for the machine's live, with the largest need of the viewers.
    void start(core::WallSource& source, QObject& sourceObject, const QString& machine);
    // Every viewer still here is told closed() with the code and message.
    void end(const QString& code, const QString& message);
    bool hasEnded() const { return ended; }

    // Run once when the group ends; takes its key out of the registry.
    std::function<void()> onEnded;

private:
    friend class SharedLiveHandle;

    void answered(base::Result<std::unique_ptr<core::Live>> answer);
    void relay(const std::function<void(SharedLiveHandle&)>& each);
    void pictureCame(const core::Live::Picture& picture);
    void reshape();
    core::Live::Need need() const;
    void attach(SharedLiveHandle& handle);
    void askControl(SharedLiveHandle& handle, bool take, const QString& owner);
    void controlAnswered(bool on, const QString& code, const QString& message);
    void leave(SharedLiveHandle& handle);
    // Ends without a word to the viewers (the last one has left).
    void endQuietly();

    std::unique_ptr<core::Live> live;
    QList<QPointer<SharedLiveHandle>> handles;
    QPointer<SharedLiveHandle> holder;
    QPointer<SharedLiveHandle> lastTaker;
    core::Live::Video video;
    bool hasVideo = false;
    bool ended = false;
    bool releasing = false;
    // Control replies the live still owes, oldest first: true for a take, false for a give-back.
    std::deque<bool> expected;
    QTimer releaseTimer;
};

} // namespace zorv::ui
