#pragma once

#include <cstdint>

namespace zorv::bmc::aspeed {

// Y, Cb, Cr of studio range (BT.601) to R, G, B, in integers with arithmetic shifts:
//   Yt = (298 (Y - 16) + 127) >> 8
//   R = Yt + ((409 (Cr - 128) + 128) >> 8)
//   G = Yt + ((-208 (Cr - 128) + 128) >> 8) + ((-100 (Cb - 128) + 128) >> 8)
//   B = Yt + ((516 (Cb - 128) + 128) >> 8)
// each kept in 0..255. The terms come from tables made once.
struct ColourTables {
    int luma[256];
    int redFromCr[256];
    int greenFromCr[256];
    int greenFromCb[256];
    int blueFromCb[256];
    std::uint8_t clamp[1024]; // index value + 384

    ColourTables()
    {
        for (int v = 0; v < 256; ++v) {
            luma[v] = (298 * (v - 16) + 127) >> 8;
            redFromCr[v] = (409 * (v - 128) + 128) >> 8;
            greenFromCr[v] = (-208 * (v - 128) + 128) >> 8;
            greenFromCb[v] = (-100 * (v - 128) + 128) >> 8;
            blueFromCb[v] = (516 * (v - 128) + 128) >> 8;
        }
        for (int i = 0; i < 1024; ++i) {
            const int v = i - 384;
            clamp[i] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
};

inline const ColourTables& colourTables()
{
    static const ColourTables tables;
    return tables;
}

inline void toRgb(const ColourTables& t, int y, int cb, int cr, std::uint8_t* rgb)
{
    const int yt = t.luma[y] + 384;
    rgb[0] = t.clamp[yt + t.redFromCr[cr]];
    rgb[1] = t.clamp[yt + t.greenFromCr[cr] + t.greenFromCb[cb]];
    rgb[2] = t.clamp[yt + t.blueFromCb[cb]];
}

inline void toRgb(int y, int cb, int cr, std::uint8_t* rgb)
{
    toRgb(colourTables(), y, cb, cr, rgb);
}

} // namespace zorv::bmc::aspeed
