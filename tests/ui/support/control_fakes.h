#pragma once

#include "core/wall/live.h"
#include "ui/control/key_source.h"

#include <QStringList>

namespace zorv::test {

// A machine's live that writes down every call made to it ("key 4 +", "at 16384,16384",
// "ask +", "release all") and answers only when the test makes it.
class RecordingLive : public core::Live {
public:
    int pointerMode() const override { return mode; }
    bool isOpen() const override { return open; }
    void askControl(bool take) override { calls << (take ? QStringLiteral("ask +") : QStringLiteral("ask -")); }
    Owner controlOwner() const override { return owner; }
    void takeOver(const QString& id) override { calls << QStringLiteral("take over ") + id; }
    void setRelative(bool relative) override { relativeAsked = relative; }
    bool hasControl() const override { return controlled; }
    void key(std::uint16_t usage, bool down) override
    {
        calls << QStringLiteral("key %1 %2").arg(usage).arg(down ? '+' : '-');
    }
    void pointerAt(int x, int y) override { calls << QStringLiteral("at %1,%2").arg(x).arg(y); }
    void pointerShifted(int dx, int dy) override { calls << QStringLiteral("shift %1,%2").arg(dx).arg(dy); }
    void button(int number, bool down) override
    {
        calls << QStringLiteral("button %1 %2").arg(number).arg(down ? '+' : '-');
    }
    void wheel(int dx, int dy) override { calls << QStringLiteral("wheel %1,%2").arg(dx).arg(dy); }
    void releaseAll() override { calls << QStringLiteral("release all"); }

    // The machine's answer to an ask.
    void answer(bool on, const QString& code = {}, const QString& message = {})
    {
        controlled = on;
        Q_EMIT controlChanged(on, code, message);
    }
    void changeMode(int next)
    {
        mode = next;
        Q_EMIT pointerModeChanged();
    }
    QStringList take() { return std::exchange(calls, {}); }

    QStringList calls;
    int mode = 1;
    bool open = true;
    bool controlled = false;
    bool relativeAsked = false;
    Owner owner;
};

// A key source whose keys and state the test sets; it emits only when the test tells it to.
class ScriptedKeys : public ui::KeySource {
public:
    bool start(std::uint16_t releaseUsage) override
    {
        ++starts;
        release = releaseUsage;
        running = startable;
        return running;
    }
    void stop() override
    {
        running = false;
        taking = false;
        ++stops;
    }
    QList<input::Pressed> keysDown() const override { return down; }
    QList<input::Pressed> keysSwallowed() const override { return swallowed; }
    bool rawInUse() const override { return raw; }
    bool rawWatched() const override { return watched; }
    bool active() const override { return running && taking && canTake; }
    void setTaking(bool value) override { taking = value; }
    void checkHearing() override {}
    Counts counts() const override { return count; }
    void handOn() override {}

    // Tells one key as the capture would: numbered, swallowed while taking.
    void tell(input::Pressed key, bool press, bool asTheMachines = true)
    {
        Q_EMIT keyChanged(key, press, press && asTheMachines, ++numbered);
    }

    bool startable = true;
    bool canTake = true;
    bool running = false;
    bool taking = false;
    bool raw = true;
    bool watched = true;
    int starts = 0;
    int stops = 0;
    std::uint16_t release = 0;
    std::uint64_t numbered = 0;
    Counts count;
    QList<input::Pressed> down;
    QList<input::Pressed> swallowed;
};

} // namespace zorv::test
