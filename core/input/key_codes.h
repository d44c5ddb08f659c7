#pragma once

#include <QMetaType>

#include <cstdint>
#include <optional>

namespace zorv::input {

// A key as the keyboard capture hears it: a set-1 scan code with its E0 prefix, and the
// virtual key of the key's place on a US layout (the PC keyboard's own key numbers).
struct Pressed {
    std::uint32_t scan = 0;        // without prefix, 0x01 to 0x7F for ordinary keys
    std::uint8_t extended = 0;     // the key carries the E0 prefix
    std::uint32_t virtualKey = 255; // 255: no key

    friend bool operator==(const Pressed&, const Pressed&) = default;
};

// Virtual keys the capture's rules name.
inline constexpr std::uint32_t virtualPause = 0x13;
inline constexpr std::uint32_t virtualL = 0x4C;
inline constexpr std::uint32_t virtualRightShift = 0xA1;
inline constexpr std::uint32_t virtualLeftControl = 0xA2;

// Release keys as HID usages: Right Control (the default), Scroll Lock and F12.
inline constexpr std::uint16_t releaseRightControl = 0xE4;
inline constexpr std::uint16_t releaseScrollLock = 0x47;
inline constexpr std::uint16_t releaseF12 = 0x45;

// 0x45 and 0x47 stay; every other value is Right Control.
constexpr std::uint16_t releaseUsageOf(std::uint16_t usage)
{
    return usage == releaseF12 || usage == releaseScrollLock ? usage : releaseRightControl;
}

// The evdev code of a release key's usage (as releaseUsageOf reads it).
constexpr std::uint32_t evdevOfRelease(std::uint16_t usage)
{
    switch (releaseUsageOf(usage)) {
    case releaseF12: return 88;
    case releaseScrollLock: return 70;
    default: return 97;
    }
}

// The USB HID keyboard usage of a key, 0 when it has none. Pure; any thread.
std::uint16_t hidUsage(Pressed key);

// The key of a Linux input (evdev) key code, as the keyboard capture forms it; none for codes
// that are no keyboard key of a PC keyboard. An X key code is the evdev code plus 8.
std::optional<Pressed> pressedOfEvdev(std::uint32_t code);

} // namespace zorv::input

Q_DECLARE_METATYPE(zorv::input::Pressed)
