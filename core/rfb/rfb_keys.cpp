#include "core/rfb/rfb_keys.h"

#include "core/input/keys_down.h"

#include <algorithm>
#include <set>

namespace zorv::rfb {

namespace {

// Keys with two columns from 0x2D to 0x38: unshifted, shifted.
constexpr std::uint16_t punctuation[12][2] = {
    {0x2D, 0x5F}, {0x3D, 0x2B}, {0x5B, 0x7B}, {0x5D, 0x7D}, {0x5C, 0x7C}, {0x23, 0x7E},
    {0x3B, 0x3A}, {0x27, 0x22}, {0x60, 0x7E}, {0x2C, 0x3C}, {0x2E, 0x3E}, {0x2F, 0x3F},
};
constexpr std::uint8_t shiftedDigits[9] = {0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x2A, 0x28};

std::optional<std::uint32_t> single(std::uint8_t usage)
{
    switch (usage) {
    case 0x28: return 0xFF0D;
    case 0x29: return 0xFF1B;
    case 0x2A: return 0xFF08;
    case 0x2B: return 0xFF09;
    case 0x2C: return 0x20;
    case 0x39: return 0xFFE5;
    case 0x46: return 0xFF61;
    case 0x47: return 0xFF14;
    case 0x48: return 0xFF13;
    case 0x49: return 0xFF63;
    case 0x4A: return 0xFF50;
    case 0x4B: return 0xFF55;
    case 0x4C: return 0xFFFF;
    case 0x4D: return 0xFF57;
    case 0x4E: return 0xFF56;
    case 0x4F: return 0xFF53;
    case 0x50: return 0xFF51;
    case 0x51: return 0xFF54;
    case 0x52: return 0xFF52;
    case 0x53: return 0xFF7F;
    case 0x54: return 0xFFAF;
    case 0x55: return 0xFFAA;
    case 0x56: return 0xFFAD;
    case 0x57: return 0xFFAB;
    case 0x58: return 0xFF8D;
    case 0x62: return 0xFFB0;
    case 0x63: return 0xFFAE;
    case 0x65: return 0xFF67;
    case 0x67: return 0xFFBD;
    case 0x74: return 0xFF62;
    case 0x75: return 0xFF6A;
    case 0x76: return 0xFF67;
    case 0x77: return 0xFF60;
    case 0x78: return 0xFF69;
    case 0x79: return 0xFF66;
    case 0x7A: return 0xFF65;
    case 0x7E: return 0xFF68;
    case 0x85: return 0xFFAC;
    case 0x86: return 0xFFBD;
    case 0x9A: return 0xFF15;
    case 0x9B: return 0xFF69;
    case 0x9C: return 0xFF0B;
    case 0x9E: return 0xFF0D;
    case 0xBA: return 0xFF89;
    case 0xCD: return 0xFF80;
    case 0xE0: return 0xFFE3;
    case 0xE1: return 0xFFE1;
    case 0xE2: return 0xFFE9;
    case 0xE3: return 0xFFEB;
    case 0xE4: return 0xFFE4;
    case 0xE5: return 0xFFE2;
    case 0xE6: return 0xFFEA;
    case 0xE7: return 0xFFEC;
    default: return std::nullopt;
    }
}

} // namespace

std::optional<std::uint32_t> keysymOfUsage(std::uint8_t usage, bool shifted)
{
    if (usage >= 0x04 && usage <= 0x1D)
        return std::uint32_t((shifted ? 0x41 : 0x61) + (usage - 0x04));
    if (usage >= 0x1E && usage <= 0x26)
        return shifted ? std::uint32_t(shiftedDigits[usage - 0x1E]) : std::uint32_t(0x31 + (usage - 0x1E));
    if (usage == 0x27)
        return shifted ? 0x29u : 0x30u;
    if (usage >= 0x2D && usage <= 0x38)
        return punctuation[usage - 0x2D][shifted ? 1 : 0];
    if (usage >= 0x3A && usage <= 0x45)
        return std::uint32_t(0xFFBE + (usage - 0x3A));
    if (usage >= 0x59 && usage <= 0x61)
        return std::uint32_t(0xFFB1 + (usage - 0x59));
    if (usage == 0x64)
        return shifted ? 0x7Cu : 0x5Cu;
    if (usage >= 0x68 && usage <= 0x73)
        return std::uint32_t(0xFFCA + (usage - 0x68));
    return single(usage);
}

std::optional<std::uint32_t> keysymOfCharacter(char32_t c)
{
    if (c == U'\n')
        return 0xFF0Du;
    if (c == U'\t')
        return 0xFF09u;
    if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255))
        return std::uint32_t(c);
    if ((c >= 256 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0x10FFFF))
        return std::uint32_t(0x1000000 + c);
    return std::nullopt;
}

std::vector<KeyEvent> keyEventsBetween(const core::KeysDown& before, const core::KeysDown& after)
{
    std::vector<KeyEvent> events;
    const auto add = [&](std::uint8_t usage, bool down) {
        if (auto keysym = keysymOfUsage(usage, false))
            events.push_back({*keysym, down});
    };
    const auto holds = [](const std::vector<std::uint8_t>& keys, std::uint8_t usage) {
        return std::find(keys.begin(), keys.end(), usage) != keys.end();
    };
    for (std::uint8_t usage : before.keys)
        if (!holds(after.keys, usage))
            add(usage, false);
    for (int bit = 0; bit < 8; ++bit)
        if ((before.modifiers >> bit & 1) && !(after.modifiers >> bit & 1))
            add(std::uint8_t(0xE0 + bit), false);
    for (int bit = 0; bit < 8; ++bit)
        if (!(before.modifiers >> bit & 1) && (after.modifiers >> bit & 1))
            add(std::uint8_t(0xE0 + bit), true);
    for (std::uint8_t usage : after.keys)
        if (!holds(before.keys, usage))
            add(usage, true);
    return events;
}

std::size_t batchEnd(const std::vector<KeyEvent>& events, std::size_t from, int batch)
{
    std::multiset<std::uint32_t> down;
    std::size_t end = from;
    const std::size_t least = std::size_t(std::max(1, batch));
    while (end < events.size()) {
        if (down.empty() && end - from >= least)
            break;
        if (events[end].down)
            down.insert(events[end].keysym);
        else
            down.erase(events[end].keysym);
        ++end;
    }
    return end;
}

int pointerPixel(int position, int size)
{
    const std::int64_t p = std::clamp(position, 0, 32767);
    return int(p * std::max(size - 1, 0) / 32767);
}

std::uint8_t rfbButtons(std::uint8_t buttons)
{
    return std::uint8_t((buttons & 1) | ((buttons & 4) ? 2 : 0) | ((buttons & 2) ? 4 : 0));
}

} // namespace zorv::rfb
