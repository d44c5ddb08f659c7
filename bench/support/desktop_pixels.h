// The busy desktop the RFB benchmarks draw: flat bars with edges, a gradient, and noise.
#pragma once

#include <cstdint>

namespace zorv::bench {

inline void desktopPixel(int x, int y, std::uint8_t* rgb)
{
    if (y < 160 || x > 1100) {
        const bool edge = (x / 41 + y / 29) % 6 == 0;
        rgb[0] = edge ? 245 : 35;
        rgb[1] = edge ? 245 : std::uint8_t(50 + (x / 100) * 15);
        rgb[2] = edge ? 245 : 150;
    } else if (x < 500) {
        rgb[0] = std::uint8_t(x * 255 / 500);
        rgb[1] = std::uint8_t(y % 256);
        rgb[2] = std::uint8_t((x + y) / 5);
    } else {
        std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
        h = (h ^ (h >> 13)) * 1274126177u;
        rgb[0] = std::uint8_t(h);
        rgb[1] = std::uint8_t(h >> 8);
        rgb[2] = std::uint8_t(h >> 16);
    }
}

} // namespace zorv::bench
