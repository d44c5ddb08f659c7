#pragma once

#include "core/input/key_codes.h"
#include "ui/control/key_source.h"

#include <QList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

// The judging of every captured key and the bookkeeping that a capture thread and the GUI
// thread share. A fixed-size record: nothing here allocates or locks on the capture thread.
namespace zorv::ui::hook {

// Flags of a captured key event.
inline constexpr std::uint32_t flagExtended = 0x01;
inline constexpr std::uint32_t flagLowerInjected = 0x02; // made by a program at a lower level
inline constexpr std::uint32_t flagInjected = 0x10;      // made by a program

struct KeyEvent {
    input::Pressed key;
    bool down = false;
    std::uint64_t time = 0; // ms of the capture's clock
    bool swallowed = false;
    bool nothingDownAfter = false;
    std::uint64_t number = 0;
};

// One thing for the GUI side.
struct Told {
    enum Kind : std::uint32_t { Key = 0, FellBehind = 1, LostHearing = 2, NothingIsDown = 3, TypedByAProgram = 4 };
    std::uint32_t kind = Key;
    KeyEvent event;
    KeySource::Lost why = KeySource::Lost::AnotherDevozid;
};

// Times of events still waiting for their twin: three slots and an overflow count.
struct Pending {
    std::array<std::uint64_t, 3> slots{}; // 0 free, else time + 1
    std::uint32_t overflowCount = 0;
    std::uint64_t overflowTime = 0;

    void add(std::uint64_t t);
    bool takeOldest();
    void prune(std::uint64_t now, std::uint64_t limit);
    void refill();
    int used() const;
    bool olderThan(std::uint64_t now, std::uint64_t limit) const;
};

// Emits one told thing as the key source's signal.
void tell(KeySource& source, const Told& told);

struct Judged {
    bool swallow = false;
    bool wake = false;
};

struct Checked {
    bool end = false;
    bool wake = false;
};

class Procedure {
public:
    enum class Pairing { None, HookFirst, RawFirst };

    // Before the capture thread starts: start values for a hook time-out T (ms).
    void reset(std::uint64_t now, std::uint32_t hookTimeout, std::uint16_t releaseKey);
    // After the capture thread let go of the record: state 2, every table empty.
    void clear();

    // Capture thread.
    Judged judge(std::uint32_t virtualKey, std::uint32_t scan, std::uint32_t flags, bool press, std::uint64_t now,
                 std::uint64_t age);
    bool rawKey(input::Pressed key, bool press, std::uint64_t now);
    Checked check(std::uint64_t now);
    // The kept keys of a restarted run: both twins of the usage's next events are unpaired.
    void markKept(std::uint16_t usage);
    // A key already down when the run began, pressed on the desktop's account.
    void markPassed(std::uint32_t virtualKey);
    // The release key was down when the run began: letting it go is no tap.
    void releaseHeldAtStart();
    // A newer run took the hardware's reports: this run stops using them.
    void forgetRaw();
    // Ends the take with a reason flag (a session change, a removed keyboard, ...).
    void endTakeWith(std::atomic<std::uint8_t>& reason, std::uint64_t now);

    // GUI thread.
    void drain(std::uint64_t now, const std::function<void(const Told&)>& sink);
    void beginTake();
    void endTake(std::uint64_t now);
    // Ends the take whatever its state: state 2.
    void finish(std::uint64_t now);
    KeySource::Counts counts() const;
    QList<input::Pressed> keysHeld(bool swallowedOnly) const;

    std::uint16_t startUsage = input::releaseRightControl;
    std::uint64_t window = 0;
    std::function<std::uint64_t()> foreground;

    std::atomic<std::uint32_t> state{0}; // 0 not taking, 1 taking, 2 ended
    std::atomic<std::uint64_t> takeEnded{0};
    std::atomic<std::uint64_t> guiSeen{0};
    std::atomic<std::uint8_t> guiStalled{0};
    std::atomic<std::uint64_t> heartbeat{0};
    std::atomic<std::uint8_t> rawInUse{0};
    std::atomic<std::uint8_t> takeBegan{0};
    std::atomic<std::uint8_t> behind{0};
    std::atomic<std::uint8_t> anotherDevozid{0};
    std::atomic<std::uint8_t> keysOfWindows{0};
    std::atomic<std::uint8_t> notHanded{0};
    std::atomic<std::uint8_t> notTold{0};
    std::atomic<std::uint8_t> keyboardWent{0};
    std::atomic<std::uint8_t> beganToTell{0};
    std::atomic<std::uint8_t> rawWatched{0};
    std::atomic<std::uint8_t> programTypedOnce{0};
    std::atomic<std::uint8_t> tellProgramTyped{0};

    std::uint64_t lateThreshold() const { return late; }
    std::uint64_t pairingWindow() const { return matchWindow; }

private:
    struct Held {
        KeyEvent event;
        bool released = false;
        std::uint32_t later = 0;
    };
    struct Noted {
        input::Pressed key;
        bool wasDown = false;
        bool wasSwallowed = false;
        bool nothingDownAfter = false;
        int place = -1;
    };

    int placeOf(input::Pressed key) const;
    bool isDown(input::Pressed key) const;
    Noted note(input::Pressed key, bool press);
    bool windowsCombination(input::Pressed key) const;
    void stopQuietly(std::uint64_t now);
    void endTakeNow(std::uint64_t now);
    void fallBehind(std::uint64_t now);
    void number(KeyEvent& event);
    void giveBack();
    bool ringFull() const;
    bool queue(const KeyEvent& event);
    bool holdBack(const KeyEvent& event, bool released, bool flushed);
    bool passOn(KeyEvent event, Pairing pairing, bool repeat);
    bool flush(std::uint64_t now);
    void removeHeld(std::uint64_t at);
    bool tellRawOnlyReleases(std::uint64_t now);
    void emptyTables();
    bool gather(const std::function<void(const Told&)>& sink);

    std::uint16_t releaseUsage = input::releaseRightControl;
    bool releaseDown = false;
    bool releaseCombined = false;
    std::array<std::uint8_t, 256> passed{};
    std::array<std::atomic<std::uint32_t>, 256> keyTable{};
    std::atomic<std::uint32_t> downCount{0};
    bool altGrCtrl = false;
    std::array<KeyEvent, 256> ring{};
    std::atomic<std::uint64_t> writeIndex{0};
    std::atomic<std::uint64_t> readIndex{0};
    std::array<Held, 32> heldBack{};
    std::uint64_t heldCount = 0;
    std::array<Pending, 512> hookWaiting{};
    std::array<Pending, 512> rawWaiting{};
    std::array<std::uint8_t, 256> marks{};
    std::uint64_t rawPending = 0;
    bool rawTold = false;
    std::uint64_t graceUntil = 0;
    std::atomic<std::uint64_t> countsWord{0};
    std::uint64_t late = 250;
    std::uint64_t matchWindow = 400;
};

} // namespace zorv::ui::hook
