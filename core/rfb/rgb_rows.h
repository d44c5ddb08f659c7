#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Writing RGB rows (three bytes a pixel) of the client's picture: a rectangle in one colour and
// rows of 32-bit pixels turned into RGB. Both write nothing outside the rectangle.
namespace zorv::rfb {

// A w x h rectangle (both at least 1) in one colour, its first row at `at`, rows stride bytes
// apart. A narrow one's rows are stored from three words of the colour repeated (bytes 0 to 23
// of red, green, blue, red, ...), eight bytes at a time with the last word ending where the row
// ends; a wide one's first row so, and the others copied from it.
inline void fillRgb(std::uint8_t* at, std::size_t stride, int w, int h, const std::uint8_t* colour)
{
    const std::uint64_t c = std::uint64_t(colour[0]) | std::uint64_t(colour[1]) << 8 | std::uint64_t(colour[2]) << 16;
    const std::uint64_t words[3] = {c | c << 24 | c << 48, c >> 16 | c << 8 | c << 32 | c << 56, c >> 8 | c << 16 | c << 40};
    const std::size_t n = std::size_t(w) * 3;
    const auto store = [](std::uint8_t* to, auto value) { std::memcpy(to, &value, sizeof value); };
    if (n < 8) {
        // One pixel (3 bytes) or two (6): red, green, blue and the rest from the first word.
        for (int r = 0; r < h; ++r, at += stride) {
            if (n == 3) {
                store(at, std::uint16_t(words[0]));
                at[2] = colour[2];
            } else {
                store(at, std::uint32_t(words[0]));
                store(at + 4, std::uint16_t(words[0] >> 32));
            }
        }
        return;
    }
    // Bytes n - 8 to n start one byte into the colour (n is a multiple of 3): the third word.
    const auto row = [&](std::uint8_t* to) {
        std::size_t i = 0;
        for (int k = 0; i + 8 <= n; i += 8, k = k == 2 ? 0 : k + 1)
            store(to + i, words[k]);
        if (i < n)
            store(to + n - 8, words[2]);
    };
    row(at);
    if (n > 192) {
        for (int r = 1; r < h; ++r)
            std::memcpy(at + std::size_t(r) * stride, at, n);
        return;
    }
    for (int r = 1; r < h; ++r)
        row(at + std::size_t(r) * stride);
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
