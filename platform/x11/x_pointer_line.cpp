#include "platform/x11/x_pointer_line.h"

#include "platform/x11/xcb_reply.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

namespace zorv::platform::x11 {

namespace {

constexpr std::uint16_t allMasterDevices = 1;

xcb_window_t rootOf(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::uint8_t xinputOpcode(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_input_id);
    return extension && extension->present ? extension->major_opcode : 0;
}

bool selectRawMotion(xcb_connection_t* c, bool on)
{
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } raw{{allMasterDevices, 1}, on ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_MOTION) : 0u};
    const auto cookie = xcb_input_xi_select_events_checked(c, rootOf(c), 1, &raw.head);
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

} // namespace

struct PointerLine::Connection {
    xcb_connection_t* c = nullptr;
    std::mutex devicesLock;
    std::map<std::uint16_t, bool> absolute; // by device: its x axis is absolute

    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }

    bool isAbsolute(std::uint16_t device)
    {
        std::lock_guard hold(devicesLock);
        if (const auto known = absolute.find(device); known != absolute.end())
            return known->second;
        bool result = false;
        Freed<xcb_input_xi_query_device_reply_t> reply{
            xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, device), nullptr)};
        if (reply) {
            for (auto info = xcb_input_xi_query_device_infos_iterator(reply.value); info.rem;
                 xcb_input_xi_device_info_next(&info)) {
                for (auto kind = xcb_input_xi_device_info_classes_iterator(info.data); kind.rem;
                     xcb_input_device_class_next(&kind)) {
                    if (kind.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR)
                        continue;
                    const auto* valuator = reinterpret_cast<const xcb_input_valuator_class_t*>(kind.data);
                    if (valuator->number == 0)
                        result = valuator->mode == XCB_INPUT_VALUATOR_MODE_ABSOLUTE;
                }
            }
        }
        absolute[device] = result;
        return result;
    }
};

PointerLine::PointerLine() = default;

PointerLine::~PointerLine()
{
    free();
}

bool PointerLine::open(const char* display)
{
    auto connection = std::make_unique<Connection>();
    connection->c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(connection->c) || xinputOpcode(connection->c) == 0)
        return false;
    x = std::move(connection);
    return true;
}

bool PointerLine::rawOn(void* guiConnection)
{
    auto* c = static_cast<xcb_connection_t*>(guiConnection);
    if (!c || rawAsked || xinputOpcode(c) == 0)
        return false;
    Freed<xcb_input_xi_query_version_reply_t> version{
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)};
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 2))
        return false;
    rawAsked = selectRawMotion(c, true);
    return rawAsked;
}

void PointerLine::rawOff(void* guiConnection)
{
    auto* c = static_cast<xcb_connection_t*>(guiConnection);
    if (c && rawAsked)
        selectRawMotion(c, false);
    rawAsked = false;
}

bool PointerLine::confine(void* guiConnection, std::uint32_t window, int x0, int y0, int width, int height)
{
    auto* gui = static_cast<xcb_connection_t*>(guiConnection);
    if (!x || !gui || window == 0 || width <= 0 || height <= 0 || confining.load() != 0)
        return false;
    xcb_connection_t* c = x->c;
    Freed<xcb_translate_coordinates_reply_t> at{xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, rootOf(c), window, std::int16_t(x0), std::int16_t(y0)), nullptr)};
    if (!at)
        return false;
    const xcb_window_t fence = xcb_generate_id(c);
    const std::uint32_t values[] = {1}; // override-redirect
    xcb_create_window(c, 0, fence, window, at->dst_x, at->dst_y, std::uint16_t(width), std::uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, fence);
    // The grab needs the window viewable: wait until the server has mapped it.
    Freed<xcb_get_window_attributes_reply_t> seen{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, fence), nullptr)};
    if (!seen || seen->map_state != XCB_MAP_STATE_VIEWABLE) {
        xcb_destroy_window(c, fence);
        xcb_flush(c);
        return false;
    }
    const std::uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
        | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    Freed<xcb_grab_pointer_reply_t> grab{xcb_grab_pointer_reply(
        gui,
        xcb_grab_pointer(gui, 1, window, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, fence, XCB_NONE,
                         XCB_CURRENT_TIME),
        nullptr)};
    if (!grab || grab->status != XCB_GRAB_STATUS_SUCCESS) {
        xcb_destroy_window(c, fence);
        xcb_flush(c);
        return false;
    }
    confining = fence;
    return true;
}

void PointerLine::free()
{
    const std::uint32_t fence = confining.exchange(0);
    if (!x || fence == 0)
        return;
    xcb_destroy_window(x->c, fence);
    // A round trip, so that the grab has ended when this returns.
    Freed<xcb_get_input_focus_reply_t> sync{xcb_get_input_focus_reply(x->c, xcb_get_input_focus(x->c), nullptr)};
}

bool PointerLine::inFront(std::uint32_t window)
{
    if (!x || window == 0)
        return false;
    xcb_connection_t* c = x->c;
    Freed<xcb_get_input_focus_reply_t> focus{xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)};
    if (!focus)
        return false;
    xcb_window_t at = focus->focus;
    const xcb_window_t root = rootOf(c);
    for (int depth = 0; depth < 64 && at != XCB_NONE && at != root && at != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        if (at == window)
            return true;
        Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr)};
        if (!tree)
            return false;
        at = tree->parent;
    }
    return false;
}

bool PointerLine::keyDown(std::uint32_t keycode)
{
    if (!x || keycode > 255)
        return false;
    Freed<xcb_query_keymap_reply_t> map{xcb_query_keymap_reply(x->c, xcb_query_keymap(x->c), nullptr)};
    return map && (map->keys[keycode / 8] & (1u << (keycode % 8)));
}

std::optional<std::pair<int, int>> PointerLine::rawDelta(const void* event)
{
    const auto* generic = static_cast<const xcb_ge_generic_event_t*>(event);
    if (!x || !generic || (generic->response_type & 0x7F) != XCB_GE_GENERIC
        || generic->event_type != XCB_INPUT_RAW_MOTION)
        return std::nullopt;
    const auto* motion = static_cast<const xcb_input_raw_motion_event_t*>(event);
    // The same motion comes once more where another part of the program (Qt) asked raw events
    // of every device: an event whose sequence and time were just seen is counted once.
    if (motion->valuators_len == 0 || motion->deviceid == motion->sourceid
        || (motion->full_sequence == lastSequence && motion->time == lastTime))
        return std::nullopt;
    lastSequence = motion->full_sequence;
    lastTime = motion->time;
    const std::uint32_t* mask = xcb_input_raw_button_press_valuator_mask(motion);
    const xcb_input_fp3232_t* raw = xcb_input_raw_button_press_axisvalues_raw(motion);
    double axes[2] = {0, 0};
    bool seen[2] = {false, false};
    int index = 0;
    for (int axis = 0; axis < motion->valuators_len * 32; ++axis) {
        if (!(mask[axis / 32] & (1u << (axis % 32))))
            continue;
        if (axis < 2) {
            axes[axis] = double(raw[index].integral) + double(raw[index].frac) / 4294967296.0;
            seen[axis] = true;
        }
        ++index;
    }
    if ((!seen[0] && !seen[1]) || x->isAbsolute(motion->sourceid))
        return std::nullopt;
    return std::pair<int, int>{int(std::lround(axes[0])), int(std::lround(axes[1]))};
}

} // namespace zorv::platform::x11
