#pragma once

#include "core/input/key_codes.h"

#include <QList>
#include <QObject>

#include <cstdint>

namespace zorv::ui {

// The keyboard of this PC while a machine shown large has a window's keyboard and mouse: it
// takes the keys from the desktop, tells each, numbered and in order, on the GUI thread, and
// says when it can no longer hear the keyboard reliably, so that control is given back rather
// than keys being lost or stuck down on the machine. Every operation runs on the GUI thread,
// and every signal is emitted there (from handOn).
class KeySource : public QObject {
    Q_OBJECT
public:
    // Why the keyboard can no longer be heard; each ends the take.
    enum class Lost {
        AnotherDevozid = 0, // the session was locked or switched, or the desktop showed a screen of its own
        NotHandedKeys = 1,  // the hardware reported keys the capture never was handed
        NotToldOfKeys = 2,  // the capture was handed key presses the hardware never reported
        ToldDifferently = 3, // as NotHandedKeys, while other keys were handed at that time
        KeysOfWindows = 4,  // Ctrl+Alt+Delete or the lock combination (GUI+L) was pressed
        NotLooking = 5,     // the capture's thread stopped showing signs of life
        AKeyboardWent = 6,  // a keyboard was removed while taking
        BeganToTell = 7,    // the hardware began reporting mid-take and a key of that moment was missed
    };
    Q_ENUM(Lost)

    struct Counts {
        std::uint64_t told = 0; // the number given to the newest key event (48 bits used)
        int pending = 0;        // key events numbered but not yet handed on
    };

    using QObject::QObject;
    ~KeySource() override = default;

    // Makes sure a working capture run for this window exists (restarting it when needed);
    // releaseUsage is the release key's HID usage.
    virtual bool start(std::uint16_t releaseUsage) = 0;
    // Ends the run and forgets it.
    virtual void stop() = 0;
    // Keys down on this PC now.
    virtual QList<input::Pressed> keysDown() const = 0;
    // Keys down now whose press was kept from the desktop (the machine's keys).
    virtual QList<input::Pressed> keysSwallowed() const = 0;
    // The hardware's own key reports are used to check the captured keys.
    virtual bool rawInUse() const = 0;
    // A keyboard's removal is noticed.
    virtual bool rawWatched() const = 0;
    // The current run is taking.
    virtual bool active() const = 0;
    virtual void setTaking(bool taking) = 0;
    // The GUI side's periodic sign of life and check of the capture thread's; may emit
    // lostHearing with NotLooking.
    virtual void checkHearing() = 0;
    virtual Counts counts() const = 0;
    // Hands everything gathered to the GUI side now (emits the signals).
    virtual void handOn() = 0;

Q_SIGNALS:
    void keyChanged(zorv::input::Pressed key, bool down, bool swallowed, quint64 number = 0);
    void nothingIsDown();
    void typedByAProgram();
    void fellBehind();
    void lostHearing(zorv::ui::KeySource::Lost why);
};

} // namespace zorv::ui
