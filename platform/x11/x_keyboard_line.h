#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The keyboard capture's own connection to the X server: a grab of the keyboard onto one
// window, the hardware's raw key reports (XInput2) and keyboards going away. Made and read by
// one thread; grab and release may be called from another (the connection is thread-safe).
namespace zorv::platform::x11 {

struct KeyboardNote {
    enum Kind {
        Grabbed,   // a key event the grab took from the desktop
        Raw,       // the hardware's own report of a key (no auto-repeat)
        KeyboardWent, // a keyboard was removed or switched off
        ScreenLeft,   // every keyboard was switched off at once: the server left for another
                      // virtual terminal (it takes the devices back when it returns)
    };
    Kind kind = Grabbed;
    std::uint32_t keycode = 0; // X key code: evdev code + 8
    bool press = false;
    bool repeat = false;   // an auto-repeat of a grabbed key
    bool byAProgram = false; // it came from an XTEST device
    std::uint32_t time = 0; // the server's milliseconds
};

class KeyboardLine {
public:
    KeyboardLine();
    ~KeyboardLine();
    KeyboardLine(const KeyboardLine&) = delete;
    KeyboardLine& operator=(const KeyboardLine&) = delete;

    // Opens a connection of its own (to DISPLAY when display is null), checks for XInput 2.2,
    // asks for raw key events and device changes; false when any of it failed.
    bool open(const char* display = nullptr);
    // The connection's descriptor to wait on; -1 when not open.
    int descriptor() const;
    // Keys from XTEST devices count as a keyboard's (a test display whose only keyboard is XTEST).
    void countProgramsAsKeyboard(bool count);
    // An active grab of the master keyboard onto the window; true when it is held.
    bool grab(std::uint32_t window);
    void release();
    // Every event waiting on the connection, without blocking; false when the connection broke.
    bool read(const std::function<void(const KeyboardNote&)>& note);
    // The X key codes down now.
    std::vector<std::uint32_t> keysDown();
    // The window in front: the desktop's active window where its window manager names one, else
    // the window holding the input focus; 0 when neither is known.
    std::uint32_t windowInFront();

private:
    struct Connection;
    std::unique_ptr<Connection> x;
};

} // namespace zorv::platform::x11
