#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorv::core {
struct KeysDown;
}

// What the RFB screen's keyboard and pointer put on the wire: X keysyms for USB HID key
// usages and for typed characters, the key events that take the server from one held set to
// another, and pointer positions in the server's pixels.
namespace zorv::rfb {

struct KeyEvent {
    std::uint32_t keysym = 0;
    bool down = false;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The keysym of a HID keyboard usage, shifted or not (only keys with two columns care);
// nothing for a usage without one.
std::optional<std::uint32_t> keysymOfUsage(std::uint8_t usage, bool shifted);

// The keysym that types a character without a keyboard layout: line feed Return, tab Tab,
// Latin-1 printable characters themselves, other characters 0x1000000 + the code point;
// nothing for control characters, 127..159 and surrogates.
std::optional<std::uint32_t> keysymOfCharacter(char32_t character);

// The events that take the server's held keys from before to after: releases of keys no
// longer held (in before's order), releases then presses of modifiers (bit order), presses of
// new keys (in after's order). Usages without a keysym are left out.
std::vector<KeyEvent> keyEventsBetween(const core::KeysDown& before, const core::KeysDown& after);

// Where a typing batch that starts at from ends (one past its last event): after at least
// batch events (at least one), at the first point where no key pressed within it is still
// down, so that a pause between batches never leaves a key held.
std::size_t batchEnd(const std::vector<KeyEvent>& events, std::size_t from, int batch);

// A 0..32767 position (clamped) on a screen of size pixels: position * (size - 1) / 32767.
int pointerPixel(int position, int size);

// A live's button mask (bit 0 left, 1 right, 2 middle) in RFB's order (bit 1 middle, bit 2 right).
std::uint8_t rfbButtons(std::uint8_t buttons);

} // namespace zorv::rfb
