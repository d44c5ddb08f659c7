#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Writing RGB rows (three bytes a pixel) of the client's picture: a rectangle in one colour and
// rows of 32-bit pixels turned into RGB. Both write nothing outside the rectangle.
namespace zorv::rfb {

// n bytes (a multiple of 3, at least 3) from a row of the same pixels: in whole words where
// they fit, the last word ending where the row ends and written over what the one before
// wrote, with the same bytes.
inline void copySameRow(std::uint8_t* to, const std::uint8_t* from, std::size_t n)
{
    if (n > 48) {
        std::memcpy(to, from, n);
    } else if (n >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16)
            std::memcpy(to + i, from + i, 16);
        if (i < n)
            std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        std::memcpy(to, from, 2);
        to[2] = from[2];
    }
}

// A w x h rectangle (both at least 1) in one colour, its first row at `at`, rows stride bytes
// apart: the first row four bytes a pixel but the last (the fourth byte is the next pixel's,
// written over by it in turn), the others copied from it.
inline void fillRgb(std::uint8_t* at, std::size_t stride, int w, int h, const std::uint8_t* colour)
{
    const std::uint8_t four[4] = {colour[0], colour[1], colour[2], 0};
    std::uint8_t* pixel = at;
    for (int c = 1; c < w; ++c, pixel += 3)
        std::memcpy(pixel, four, 4);
    std::memcpy(pixel, colour, 3);
    const std::size_t n = std::size_t(w) * 3;
    std::uint8_t* row = at;
    for (int r = 1; r < h; ++r) {
        row += stride;
        copySameRow(row, at, n);
    }
}

// One row of w 32-bit pixels (red, green, blue, a byte not looked at) as w RGB pixels: four
// pixels at a time packed in two words, the rest one by one, the last of them three bytes.
inline void rgbRowFrom32(std::uint8_t* out, const std::uint8_t* in, int w)
{
    int c = 0;
    for (; c + 4 <= w; c += 4, in += 16, out += 12) {
        std::uint64_t a, b;
        std::memcpy(&a, in, 8);
        std::memcpy(&b, in + 8, 8);
        const std::uint64_t low = (a & 0xffffffu) | ((a >> 8) & 0xffffff000000u) | (b << 48);
        const std::uint32_t high = std::uint32_t((b >> 16) & 0xffu) | (std::uint32_t(b >> 24) & 0xffffff00u);
        std::memcpy(out, &low, 8);
        std::memcpy(out + 8, &high, 4);
    }
    if (c == w)
        return;
    for (; c + 1 < w; ++c, in += 4, out += 3)
        std::memcpy(out, in, 4);
    std::memcpy(out, in, 3);
}

} // namespace zorv::rfb
