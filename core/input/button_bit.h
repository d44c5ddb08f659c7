#pragma once

#include <cstdint>

namespace zorv::core {

// A pointer button's bit in a button mask: 1 (left) 0x01, 2 (middle) 0x02, 3 (right) 0x04;
// any other number has none.
constexpr std::uint8_t buttonBit(int button)
{
    return button >= 1 && button <= 3 ? std::uint8_t(1u << (button - 1)) : std::uint8_t(0);
}

} // namespace zorv::core
