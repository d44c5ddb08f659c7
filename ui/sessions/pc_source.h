#pragma once

#include "ui/sessions/source.h"

#include <memory>

namespace zorv::core {
class LocalWall;
}

namespace zorv::ui {

// This PC's own KVMs as a source of the wall, over the local wall, with a feed of its own.
// Its wall is open between enter() and leave(); the local wall's changes reach the feed while
// it is open, or while the alerts follow this PC in the background.
class PcSource : public Source {
    Q_OBJECT
public:
    // wall: not owned, not null, outlives the source. interval: the feed's status poll in ms.
    PcSource(core::LocalWall* wall, int interval, QObject* parent = nullptr);
    ~PcSource() override;

    // Opens this PC's wall once: entered() with the account "this-pc" (role "admin").
    void enter();
    // Closes it once: the generation moves on, then left() and emptied().
    void leave();
    bool isEntered() const { return open; }
    // Every KVM of this PC is spoken to encrypted (true for an empty list).
    bool allEncrypted() const;
    // Set while the alerts follow this PC in the background.
    void setMonitored(bool on) { watched = on; }
    bool monitored() const { return watched; }

    QString key() const override;
    core::WallSource& wall() override;
    core::ServerClient* server() override { return nullptr; }
    core::MediaPlace* media() override;
    core::ScreenWatch* screenWatch() override;
    core::WallFeed& feed() override { return *ownFeed; }
    bool hasWall() const override { return open; }
    bool lostContact() const override { return false; }
    bool inContact() const override { return open; }
    bool manages() const override { return true; }
    quint64 generation() const override { return count; }
    void tick() override {}

Q_SIGNALS:
    // This PC's list of KVMs changed while the source is in use.
    void kvmsChanged();

private:
    bool inUse() const;
    void wallChanged();
    void somethingCame();

    core::LocalWall* local;
    std::unique_ptr<core::WallFeed> ownFeed;
    bool open = false;
    bool watched = false;
    quint64 count = 0;
};

} // namespace zorv::ui
