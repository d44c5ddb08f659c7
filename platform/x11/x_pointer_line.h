#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

// The pointer capture's X side. The program's own connection (the GUI's, handed in as an
// opaque xcb connection) holds the pointer grab and hears XInput2 raw motion; this line's
// connection of its own makes the window that the grab confines the pointer to, so that it can
// free the pointer from any thread, even while the GUI thread hangs: when that window goes,
// the X server ends the grab.
namespace zorv::platform::x11 {

class PointerLine {
public:
    PointerLine();
    ~PointerLine();
    PointerLine(const PointerLine&) = delete;
    PointerLine& operator=(const PointerLine&) = delete;

    // Opens a connection of its own (to DISPLAY when display is null); false when it failed.
    bool open(const char* display = nullptr);

    // Asks raw pointer motion of the master pointers on the GUI's connection; false when
    // XInput 2.2 is missing or another part of the program asked it already.
    bool rawOn(void* guiConnection);
    void rawOff(void* guiConnection);
    // Holds the pointer inside the screen rectangle over the window: a grab of the GUI's
    // connection confined to an input-only child window of this line's; false when refused.
    bool confine(void* guiConnection, std::uint32_t window, int x, int y, int width, int height);
    // Frees the pointer by taking the confining window away; any thread; once per confine.
    void free();
    // The window (or a window inside it) has the keyboard focus.
    bool inFront(std::uint32_t window);
    // The key with this X key code is down now.
    bool keyDown(std::uint32_t keycode);
    // The relative movement of an XInput2 raw motion event (an xcb event), none for other
    // events, absolute devices and motion without x or y. GUI thread.
    std::optional<std::pair<int, int>> rawDelta(const void* event);

private:
    struct Connection;
    std::unique_ptr<Connection> x;
    std::atomic<std::uint32_t> confining{0};
    bool rawAsked = false;
    std::uint32_t lastSequence = 0;
    std::uint32_t lastTime = 0;
};

} // namespace zorv::platform::x11
