#include "base/rgbx_rows.h"

#include <cstring>

namespace zorv::base {

// Where the compiler can, four pixels at a time through one byte shuffle (chosen at load time
// for processors that have it), while sixteen bytes can be read within the row.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
__attribute__((target_clones("ssse3", "default")))
#endif
const std::uint8_t* widenRgbRow(const std::uint8_t* in, std::uint8_t* out, int pixels)
{
    int x = 0;
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    const Bytes16 order = {0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0};
    const Bytes16 opaque = {0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff};
    for (; x + 6 <= pixels; x += 4, in += 12, out += 16) {
        Bytes16 four;
        std::memcpy(&four, in, 16);
        four = __builtin_shuffle(four, order) | opaque;
        std::memcpy(out, &four, 16);
    }
#endif
    for (; x < pixels; ++x, in += 3, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 0xff;
    }
    return in;
}

const std::uint8_t* narrowRgbxRow(const std::uint8_t* in, std::uint8_t* out, int pixels)
{
    for (int x = 0; x < pixels; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
    return in;
}

} // namespace zorv::base
