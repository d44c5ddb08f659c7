#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>

struct xcb_connection_t;

namespace zorv::test {

// Presses and lets go of keys and moves the pointer on the test's display through XTEST (keys
// by evdev code), each event flushed and waited for by the server. Link "xcb-xtest".
class XTypist {
public:
    XTypist();
    ~XTypist();
    bool opened() const { return c != nullptr; }

    void press(std::uint32_t evdev);
    void release(std::uint32_t evdev);
    // Presses the keys in order and lets them go in reverse order.
    void chord(std::initializer_list<std::uint32_t> evdev);
    void tap(std::uint32_t evdev) { chord({evdev}); }
    // Moves the pointer by a step (as a mouse does) or to a place on the screen.
    void move(int dx, int dy);
    void moveTo(int x, int y);
    // Where the pointer is on the screen.
    std::pair<int, int> pointer();
    // Whether this connection could take the pointer now (nobody holds it); lets it go again.
    bool pointerFree();

private:
    void send(std::uint8_t type, std::uint32_t evdev);
    xcb_connection_t* c = nullptr;
};

} // namespace zorv::test
