#pragma once

#include <cstdint>

namespace zorv::bmc::aspeed {

// Y, Cb, Cr of studio range (BT.601) to R, G, B, in integers with arithmetic shifts.
inline void toRgb(int y, int cb, int cr, std::uint8_t* rgb)
{
    const auto clamp = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    const int yt = (298 * (y - 16) + 127) >> 8;
    const int d = cb - 128;
    const int e = cr - 128;
    rgb[0] = clamp(yt + ((409 * e + 128) >> 8));
    rgb[1] = clamp(yt + ((-208 * e + 128) >> 8) + ((-100 * d + 128) >> 8));
    rgb[2] = clamp(yt + ((516 * d + 128) >> 8));
}

} // namespace zorv::bmc::aspeed
