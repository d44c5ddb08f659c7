#include "core/input/keys_down.h"

#include <algorithm>

namespace zorv::core {

namespace {

// A boot keyboard report has room for six keys besides the modifiers.
constexpr std::size_t reportKeys = 6;

} // namespace

bool KeysDown::press(std::uint8_t usage, bool down)
{
    if (usage < 0x04 || usage > 0xE7)
        return false;
    if (usage >= 0xE0) {
        const std::uint8_t bit = std::uint8_t(1u << (usage - 0xE0));
        const std::uint8_t before = modifiers;
        modifiers = down ? std::uint8_t(modifiers | bit) : std::uint8_t(modifiers & ~bit);
        return modifiers != before;
    }
    const auto held = std::find(keys.begin(), keys.end(), usage);
    if (down == (held != keys.end()))
        return false;
    if (!down) {
        keys.erase(held);
        return true;
    }
    if (keys.size() >= reportKeys)
        keys.erase(keys.begin());
    keys.push_back(usage);
    return true;
}

} // namespace zorv::core
