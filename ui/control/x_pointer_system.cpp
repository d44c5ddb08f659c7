#include "ui/control/x_pointer_system.h"

#include "core/input/key_codes.h"
#include "platform/x11/x_pointer_line.h"

#include <QGuiApplication>

namespace zorv::ui {

namespace {

void* guiConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? static_cast<void*>(x11->connection()) : nullptr;
}

std::uint32_t keycodeOfRelease(std::uint16_t usage)
{
    return input::evdevOfRelease(usage) + 8;
}

// The line and the window that rawOn named, shared by the calls.
struct Owned {
    platform::x11::PointerLine line;
    bool opened = false;
    std::uint64_t window = 0;
};

} // namespace

PointerCapture::System x11PointerSystem()
{
    auto owned = std::make_shared<Owned>();
    owned->opened = guiConnection() != nullptr && owned->line.open();
    PointerCapture::System system;
    system.rawOn = [owned](std::uint64_t window) {
        if (!owned->opened || !owned->line.rawOn(guiConnection()))
            return false;
        owned->window = window;
        return true;
    };
    system.rawOff = [owned] {
        owned->line.rawOff(guiConnection());
        owned->window = 0;
    };
    system.clip = [owned](QRect rect) {
        return owned->opened
            && owned->line.confine(guiConnection(), std::uint32_t(owned->window), rect.x(), rect.y(), rect.width(),
                                   rect.height());
    };
    system.unclip = [owned] { owned->line.free(); };
    system.inFront = [owned](std::uint64_t window) {
        return owned->opened && owned->line.inFront(std::uint32_t(window));
    };
    system.keyDown = [owned](std::uint16_t usage) {
        return owned->opened && owned->line.keyDown(keycodeOfRelease(usage));
    };
    system.rawDelta = [owned](const QByteArray& type, void* message) -> std::optional<QPoint> {
        if (type != "xcb_generic_event_t" || !owned->opened)
            return std::nullopt;
        const auto delta = owned->line.rawDelta(message);
        if (!delta)
            return std::nullopt;
        return QPoint(delta->first, delta->second);
    };
    return system;
}

} // namespace zorv::ui
