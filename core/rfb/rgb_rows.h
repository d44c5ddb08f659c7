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

// A pixel's red, green and blue bytes as a word, red in the low byte.
inline std::uint32_t rgbWord(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

// A palette entry's word for an index past the palette: only the fourth byte set. Pixels are
// written a word each from a palette of words (the fourth byte the next pixel's, written over
// by it), so the words ORed together tell at the end whether any index was past the palette.
constexpr std::uint32_t pastPalette = 0x01000000u;

// The bytes red, green, blue, red, ... of a colour (red in the low byte of rgb) from byte 0 of
// the run (the first word) and from byte 1 (the second): any eight bytes of the run starting
// at a multiple of 3 are the first word, one past it the second.
inline std::uint64_t colourWord(std::uint32_t rgb)
{
    return std::uint64_t(rgb & 0xffffffu) * 0x0001000001000001u;
}
inline std::uint64_t colourWordFrom1(std::uint32_t rgb)
{
    return colourWord(rgb) >> 8 | std::uint64_t((rgb >> 16) & 0xffu) << 56;
}

// A w x h rectangle in one colour, w from 1 to 5 and h at least 1, rows stride bytes apart,
// each row stored from words of the colour held in registers (never read back from what was
// just stored, so that many small rectangles in a row do not wait on their own stores): one
// pixel as two bytes and one, two as two overlapping four-byte words, three to five as two
// overlapping eight-byte words, the second ending where the row ends.
inline void fillRgbNarrow(std::uint8_t* at, std::size_t stride, int w, int h, std::uint32_t rgb)
{
    const std::uint64_t first = colourWord(rgb);
    if (w == 1) {
        const std::uint16_t redGreen = std::uint16_t(rgb);
        const std::uint8_t blue = std::uint8_t(rgb >> 16);
        do {
            std::memcpy(at, &redGreen, 2);
            at[2] = blue;
            at += stride;
        } while (--h);
    } else if (w == 2) {
        const std::uint32_t head = std::uint32_t(first), tail = std::uint32_t(first >> 16);
        do {
            std::memcpy(at, &head, 4);
            std::memcpy(at + 2, &tail, 4);
            at += stride;
        } while (--h);
    } else {
        // Bytes 3w - 8 to 3w start one past a multiple of 3.
        const std::uint64_t last = colourWordFrom1(rgb);
        const std::size_t tail = std::size_t(w) * 3 - 8;
        do {
            std::memcpy(at, &first, 8);
            std::memcpy(at + tail, &last, 8);
            at += stride;
        } while (--h);
    }
}

// A whole Hextile tile's width (16 pixels, 48 bytes a row) in one colour, h rows stride bytes
// apart, every row stored from the same three 16-byte pieces of the colour repeated.
inline void fillRgb16(std::uint8_t* at, std::size_t stride, int h, std::uint32_t rgb)
{
    const std::uint64_t words[6] = {colourWord(rgb), colourWord(rgb >> 16 | rgb << 8), colourWordFrom1(rgb),
                                    colourWord(rgb), colourWord(rgb >> 16 | rgb << 8), colourWordFrom1(rgb)};
    std::uint8_t row[48];
    std::memcpy(row, words, 48);
    do {
        std::memcpy(at, row, 48);
        at += stride;
    } while (--h);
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
