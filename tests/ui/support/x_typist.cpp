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

void XTypist::move(int dx, int dy)
{
    if (!c)
        return;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, std::int16_t(dx), std::int16_t(dy), 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

void XTypist::moveTo(int x, int y)
{
    if (!c)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::pair<int, int> XTypist::pointer()
{
    if (!c)
        return {-1, -1};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t* at = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const std::pair<int, int> place = at ? std::pair<int, int>{at->root_x, at->root_y} : std::pair<int, int>{-1, -1};
    std::free(at);
    return place;
}

bool XTypist::pointerFree()
{
    if (!c)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_pointer_reply_t* grab = xcb_grab_pointer_reply(
        c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool free = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(grab);
    if (free)
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return free;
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
