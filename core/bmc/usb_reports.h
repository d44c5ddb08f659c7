#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv::core {

// Keyboard and pointer reports for a controller's web KVM console, each one console message of
// type 1 whose body is a USB report packet: a 32-byte head whose bytes add up to 0, the
// report's length and the report. sequence is the session's running report count.

// Device code, protocol code, device number and interface number of the packet's head.
using UsbDevice = std::array<std::uint8_t, 4>;
inline constexpr UsbDevice usbKeyboard{0x30, 0x10, 2, 0};
inline constexpr UsbDevice usbPointer{0x31, 0x20, 2, 1};

std::vector<std::uint8_t> buildUsbReport(const UsbDevice& device, int sequence,
    const std::uint8_t* report, std::size_t size);

// Modifier bits, a zero, up to six usages (more are cut off).
std::vector<std::uint8_t> buildKeyboardReport(std::uint8_t modifiers, const std::uint8_t* keys,
    std::size_t count, int sequence);
// Buttons, x and y clamped to 0..32767, wheel clamped to -127..127.
std::vector<std::uint8_t> buildAbsolutePointerReport(std::uint8_t buttons, int x, int y, int wheel,
    int sequence);
// Buttons and the three moves, each clamped to -127..127.
std::vector<std::uint8_t> buildRelativePointerReport(std::uint8_t buttons, int dx, int dy, int wheel,
    int sequence);

} // namespace zorv::core
