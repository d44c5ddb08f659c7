#include "support/x_typist.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <vector>

namespace zorv::test {

XTypist::XTypist()
{
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        c = nullptr;
    }
}

XTypist::~XTypist()
{
    if (c)
        xcb_disconnect(c);
}

void XTypist::send(std::uint8_t type, std::uint32_t evdev)
{
    if (!c)
        return;
    xcb_test_fake_input(c, type, std::uint8_t(evdev + 8), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void XTypist::press(std::uint32_t evdev)
{
    send(XCB_KEY_PRESS, evdev);
}

void XTypist::release(std::uint32_t evdev)
{
    send(XCB_KEY_RELEASE, evdev);
}

void XTypist::chord(std::initializer_list<std::uint32_t> evdev)
{
    const std::vector<std::uint32_t> keys(evdev);
    for (std::uint32_t key : keys)
        press(key);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        release(*key);
}

} // namespace zorv::test
