#pragma once

#include <cstdint>
#include <vector>

namespace zorv::core {

// The keys held at once, as a USB boot keyboard report holds them (usages of the HID
// Keyboard/Keypad page).
struct KeysDown {
    // Bit n set: the modifier with usage 0xE0 + n is down (0 left Control, 1 left Shift,
    // 2 left Alt, 3 left Meta, 4 to 7 the same on the right).
    std::uint8_t modifiers = 0;
    // The other keys down, oldest first; at most six when built by press.
    std::vector<std::uint8_t> keys;

    // Presses (down) or releases a key; answers whether the report changed. Usages outside
    // 0x04..0xE7 change nothing. A seventh key pushes out the oldest one.
    bool press(std::uint8_t usage, bool down);

    friend bool operator==(const KeysDown&, const KeysDown&) = default;
};

} // namespace zorv::core
