#include "platform/x11/x_keyboard_line.h"

#include "platform/x11/xcb_reply.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace zorv::platform::x11 {

namespace {

constexpr std::uint16_t allDevices = 0;
constexpr std::uint16_t allMasterDevices = 1;
constexpr std::uint8_t slaveKeyboard = 4;

} // namespace

struct KeyboardLine::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    std::uint8_t opcode = 0;
    std::uint16_t keyboard = 3; // the master keyboard
    xcb_atom_t activeWindow = XCB_NONE; // _NET_ACTIVE_WINDOW, when some client made it
    bool programsCount = false;
    std::mutex devicesLock;
    std::set<std::uint16_t> programDevices; // XTEST devices
    int keyboardsOn = 0; // keyboards of the hardware (not XTEST's) enabled now

    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }

    void learnDevices()
    {
        const auto cookie = xcb_input_xi_query_device(c, allDevices);
        Freed<xcb_input_xi_query_device_reply_t> reply{xcb_input_xi_query_device_reply(c, cookie, nullptr)};
        if (!reply)
            return;
        std::set<std::uint16_t> programs;
        int on = 0;
        for (auto it = xcb_input_xi_query_device_infos_iterator(reply.value); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            const std::string_view name(xcb_input_xi_device_info_name(it.data),
                                        std::size_t(xcb_input_xi_device_info_name_length(it.data)));
            const bool program = name.find("XTEST") != std::string_view::npos;
            if (program)
                programs.insert(it.data->deviceid);
            else if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD && it.data->enabled)
                ++on;
            if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD && name.find("Virtual core") == 0)
                keyboard = it.data->deviceid;
        }
        std::lock_guard hold(devicesLock);
        programDevices = std::move(programs);
        keyboardsOn = on;
    }

    bool byAProgram(std::uint16_t source)
    {
        std::lock_guard hold(devicesLock);
        return !programsCount && programDevices.count(source) != 0;
    }
};

KeyboardLine::KeyboardLine() = default;
KeyboardLine::~KeyboardLine() = default;

bool KeyboardLine::open(const char* display)
{
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    connection->c = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection->c))
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection->c);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return false;
    connection->root = screens.data->root;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection->c, &xcb_input_id);
    if (!extension || !extension->present)
        return false;
    connection->opcode = extension->major_opcode;
    Freed<xcb_input_xi_query_version_reply_t> version{
        xcb_input_xi_query_version_reply(connection->c, xcb_input_xi_query_version(connection->c, 2, 2), nullptr)};
    if (!version || (version->major_version < 2) || (version->major_version == 2 && version->minor_version < 2))
        return false;

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } raw{{allMasterDevices, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE},
        hierarchy{{allDevices, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
    for (auto* mask : {&raw, &hierarchy}) {
        const auto cookie = xcb_input_xi_select_events_checked(connection->c, connection->root, 1, &mask->head);
        if (xcb_generic_error_t* error = xcb_request_check(connection->c, cookie)) {
            std::free(error);
            return false;
        }
    }
    connection->learnDevices();
    constexpr std::string_view active = "_NET_ACTIVE_WINDOW";
    Freed<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
        connection->c, xcb_intern_atom(connection->c, 1, std::uint16_t(active.size()), active.data()), nullptr)};
    if (atom)
        connection->activeWindow = atom->atom;
    x = std::move(connection);
    return true;
}

int KeyboardLine::descriptor() const
{
    return x ? xcb_get_file_descriptor(x->c) : -1;
}

void KeyboardLine::countProgramsAsKeyboard(bool count)
{
    if (x) {
        std::lock_guard hold(x->devicesLock);
        x->programsCount = count;
    }
}

bool KeyboardLine::grab(std::uint32_t window)
{
    if (!x || window == 0)
        return false;
    const std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
    const auto cookie = xcb_input_xi_grab_device(x->c, window, XCB_CURRENT_TIME, XCB_NONE, x->keyboard,
                                                 XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                                 XCB_INPUT_GRAB_OWNER_NO_OWNER, 1, &mask);
    Freed<xcb_input_xi_grab_device_reply_t> reply{xcb_input_xi_grab_device_reply(x->c, cookie, nullptr)};
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void KeyboardLine::release()
{
    if (!x)
        return;
    xcb_input_xi_ungrab_device(x->c, XCB_CURRENT_TIME, x->keyboard);
    xcb_flush(x->c);
}

bool KeyboardLine::read(const std::function<void(const KeyboardNote&)>& note)
{
    if (!x)
        return false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x->c)) {
        Freed<xcb_generic_event_t> owned(event);
        if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
            continue;
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != x->opcode)
            continue;
        switch (generic->event_type) {
        case XCB_INPUT_KEY_PRESS:
        case XCB_INPUT_KEY_RELEASE: {
            const auto* key = reinterpret_cast<const xcb_input_key_press_event_t*>(event);
            KeyboardNote n;
            n.kind = KeyboardNote::Grabbed;
            n.keycode = key->detail;
            n.press = generic->event_type == XCB_INPUT_KEY_PRESS;
            n.repeat = (key->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT) != 0;
            n.byAProgram = x->byAProgram(key->sourceid);
            n.time = key->time;
            note(n);
            break;
        }
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_KEY_RELEASE: {
            const auto* key = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            KeyboardNote n;
            n.kind = KeyboardNote::Raw;
            n.keycode = key->detail;
            n.press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
            n.byAProgram = x->byAProgram(key->sourceid);
            n.time = key->time;
            // A program's keys have no hardware report: the capture judges them by the grab alone.
            if (!n.byAProgram)
                note(n);
            break;
        }
        case XCB_INPUT_HIERARCHY: {
            const auto* hierarchy = reinterpret_cast<const xcb_input_hierarchy_event_t*>(event);
            bool removed = false;
            bool disabled = false;
            for (auto it = xcb_input_hierarchy_infos_iterator(hierarchy); it.rem; xcb_input_hierarchy_info_next(&it)) {
                const bool keyboard = it.data->type == slaveKeyboard || it.data->type == 0;
                removed = removed
                    || (keyboard
                        && (it.data->flags
                            & (XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED | XCB_INPUT_HIERARCHY_MASK_SLAVE_DETACHED)));
                disabled = disabled || (keyboard && (it.data->flags & XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED));
            }
            x->learnDevices();
            if (removed || disabled) {
                KeyboardNote n;
                // A switch to another virtual terminal switches every keyboard off and removes none.
                const bool noneOn = [&] {
                    std::lock_guard hold(x->devicesLock);
                    return x->keyboardsOn == 0;
                }();
                n.kind = !removed && noneOn ? KeyboardNote::ScreenLeft : KeyboardNote::KeyboardWent;
                n.time = hierarchy->time;
                note(n);
            }
            break;
        }
        default:
            break;
        }
    }
    return xcb_connection_has_error(x->c) == 0;
}

std::vector<std::uint32_t> KeyboardLine::keysDown()
{
    std::vector<std::uint32_t> codes;
    if (!x)
        return codes;
    Freed<xcb_query_keymap_reply_t> map{xcb_query_keymap_reply(x->c, xcb_query_keymap(x->c), nullptr)};
    if (!map)
        return codes;
    for (std::uint32_t code = 8; code < 256; ++code) {
        if (map->keys[code / 8] & (1u << (code % 8)))
            codes.push_back(code);
    }
    return codes;
}

std::uint32_t KeyboardLine::windowInFront()
{
    if (!x)
        return 0;
    if (x->activeWindow != XCB_NONE) {
        const auto cookie = xcb_get_property(x->c, 0, x->root, x->activeWindow, XCB_ATOM_WINDOW, 0, 1);
        Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(x->c, cookie, nullptr)};
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32
            && xcb_get_property_value_length(reply.value) == 4) {
            const std::uint32_t window = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.value));
            if (window != XCB_NONE)
                return window;
        }
    }
    Freed<xcb_get_input_focus_reply_t> focus{xcb_get_input_focus_reply(x->c, xcb_get_input_focus(x->c), nullptr)};
    // None and PointerRoot name no window.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return 0;
    return focus->focus;
}

} // namespace zorv::platform::x11
