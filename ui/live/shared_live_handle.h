#pragma once

#include "core/wall/live.h"

#include <QPointer>

namespace zorv::ui {

class SharedLiveGroup;

// One viewer's live on a machine's shared live: forwards to the group's live while the group
// has one, sends input only while this viewer holds control, and answers the defaults once it
// has left its group (keeping its dropped-picture count and the code its group ended with).
class SharedLiveHandle : public core::Live {
public:
    SharedLiveHandle(SharedLiveGroup& group, Need need);
    // Leaves the group as close() does.
    ~SharedLiveHandle() override;

    int pointerMode() const override;
    bool isOpen() const override;
    QString transport() const override;
    QString fallbackReason() const override;
    void decodeFailed() override;
    std::uint64_t droppedPictures() const override;
    bool mayOpenAgain(const QString& code) const override;
    void shape(Need need) override;
    void askKeyFrame() override;
    void askControl(bool take) override;
    Owner controlOwner() const override;
    void takeOver(const QString& owner) override;
    void setRelative(bool relative) override;
    bool hasControl() const override;
    void key(std::uint16_t usage, bool down) override;
    void pointerAt(int x, int y) override;
    void pointerShifted(int dx, int dy) override;
    void button(int button, bool down) override;
    void wheel(int dx, int dy) override;
    void releaseAll() override;
    void close() override;

private:
    friend class SharedLiveGroup;

    // The group's live while it is open; else null.
    core::Live* openLive() const;
    // The group's live while this viewer holds control; else null.
    core::Live* controlled() const;
    void leave();

    QPointer<SharedLiveGroup> group;
    Need need;
    bool attached = false;
    bool waitKeyFrame = true;
    QString closeCode;
    bool closedMayReopen = false;
    bool relative = false;
    std::uint64_t joinCount = 0;
    mutable std::uint64_t countSeen = 0;
};

} // namespace zorv::ui
