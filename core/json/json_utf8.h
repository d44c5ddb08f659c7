#pragma once

// Byte-level helpers shared by the JSON reader and utf8Length: the strict UTF-8 decoder
// and word-at-a-time scans over runs of plain ASCII. Inline because they sit in the
// reader's innermost loops.

#include <bit>
#include <cstdint>
#include <cstring>

namespace zorv::core::json::bytes {

using Byte = unsigned char;

// Decodes one UTF-8 sequence that starts with a byte of 0x80 or more. Answers its length
// (2 to 4) and the code point, or 0 when the bytes are not strict UTF-8: a lead byte that
// cannot start a sequence (0x80-0xC1, 0xF5-0xFF), a wrong continuation byte, or a sequence
// cut off by `end`. The narrowed ranges after E0, ED, F0 and F4 refuse overlong forms,
// encoded surrogates and code points past U+10FFFF.
inline int decodeSequence(const Byte* p, const Byte* end, char32_t& point)
{
    const unsigned lead = p[0];
    const auto left = end - p;
    const auto tail = [](Byte b) { return (b & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !tail(p[1]))
            return 0;
        point = ((lead & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        if (left < 3 || p[1] < low || p[1] > high || !tail(p[2]))
            return 0;
        point = ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || p[1] < low || p[1] > high || !tail(p[2]) || !tail(p[3]))
            return 0;
        point = ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Word-at-a-time tests over eight bytes. Each answers the high bit of every byte that
// matches; a byte above a true match may be marked too (a borrow runs upwards), so only
// the lowest mark is exact, which is all the scans below use.
namespace word {
inline constexpr std::uint64_t ones = 0x0101010101010101ull;
inline constexpr std::uint64_t highs = 0x8080808080808080ull;
inline std::uint64_t load(const Byte* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
inline std::uint64_t below(std::uint64_t w, Byte n) { return (w - ones * n) & ~w & highs; }
inline std::uint64_t equal(std::uint64_t w, Byte c) { return below(w ^ (ones * c), 1); }
inline int firstMarked(std::uint64_t marks) { return std::countr_zero(marks) / 8; }
} // namespace word

inline constexpr bool littleEndian = std::endian::native == std::endian::little;

// The end of the run of bytes at p that a JSON string takes as they are: 0x20 to 0x7F
// except the quotation mark and the backslash.
inline const Byte* skipPlainText(const Byte* p, const Byte* end)
{
    if constexpr (littleEndian) {
        while (end - p >= 8) {
            const auto w = word::load(p);
            const auto marks = (w & word::highs) | word::below(w, 0x20) | word::equal(w, '"') | word::equal(w, '\\');
            if (marks)
                return p + word::firstMarked(marks);
            p += 8;
        }
    }
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
        ++p;
    return p;
}

// The end of the run of ASCII bytes (below 0x80) at p.
inline const Byte* skipAscii(const Byte* p, const Byte* end)
{
    if constexpr (littleEndian) {
        while (end - p >= 8) {
            const auto marks = word::load(p) & word::highs;
            if (marks)
                return p + word::firstMarked(marks);
            p += 8;
        }
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

} // namespace zorv::core::json::bytes
