#include "core/bmc/aspeed/inverse_dct.h"

#include <algorithm>

namespace zorv::bmc::aspeed {

namespace {

constexpr std::int64_t fix1_082392200 = 277;
constexpr std::int64_t fix1_414213562 = 362;
constexpr std::int64_t fix1_847759065 = 473;
constexpr std::int64_t fix2_613125930 = 669;

inline std::int64_t times(std::int64_t value, std::int64_t constant)
{
    return (value * constant) >> 8;
}

// One 8-point pass: eight dequantized values in, eight outputs out.
inline void pass(const std::int64_t in[8], std::int64_t out[8])
{
    std::int64_t tmp10 = in[0] + in[4];
    std::int64_t tmp11 = in[0] - in[4];
    const std::int64_t tmp13 = in[2] + in[6];
    const std::int64_t tmp12 = times(in[2] - in[6], fix1_414213562) - tmp13;
    const std::int64_t e0 = tmp10 + tmp13;
    const std::int64_t e3 = tmp10 - tmp13;
    const std::int64_t e1 = tmp11 + tmp12;
    const std::int64_t e2 = tmp11 - tmp12;

    const std::int64_t z13 = in[5] + in[3];
    const std::int64_t z10 = in[5] - in[3];
    const std::int64_t z11 = in[1] + in[7];
    const std::int64_t z12 = in[1] - in[7];
    const std::int64_t o7 = z11 + z13;
    tmp11 = times(z11 - z13, fix1_414213562);
    const std::int64_t z5 = times(z10 + z12, fix1_847759065);
    tmp10 = times(z12, fix1_082392200) - z5;
    const std::int64_t tmp12o = times(z10, -fix2_613125930) + z5;
    const std::int64_t o6 = tmp12o - o7;
    const std::int64_t o5 = tmp11 - o6;
    const std::int64_t o4 = tmp10 + o5;

    out[0] = e0 + o7;
    out[7] = e0 - o7;
    out[1] = e1 + o6;
    out[6] = e1 - o6;
    out[2] = e2 + o5;
    out[5] = e2 - o5;
    out[4] = e3 + o4;
    out[3] = e3 - o4;
}

struct RangeTable {
    std::uint8_t samples[1024];
    RangeTable()
    {
        for (int x = 0; x < 1024; ++x)
            samples[x] = std::uint8_t(std::clamp((x < 512 ? x : x - 1024) + 128, 0, 255));
    }
};
const RangeTable range;

} // namespace

std::uint8_t rangeLimit(std::int64_t tenBits)
{
    return range.samples[tenBits & 1023];
}

void inverseDct(const std::int32_t coefficients[64], const std::int32_t quantizer[64], std::uint8_t out[64])
{
    std::int64_t work[64];
    std::int64_t column[8];
    std::int64_t result[8];
    for (int c = 0; c < 8; ++c) {
        bool acZero = true;
        for (int r = 1; r < 8; ++r)
            acZero = acZero && coefficients[r * 8 + c] == 0;
        if (acZero) {
            const std::int64_t dc = std::int64_t(coefficients[c]) * quantizer[c];
            for (int r = 0; r < 8; ++r)
                work[r * 8 + c] = dc;
            continue;
        }
        for (int r = 0; r < 8; ++r)
            column[r] = std::int64_t(coefficients[r * 8 + c]) * quantizer[r * 8 + c];
        pass(column, result);
        for (int r = 0; r < 8; ++r)
            work[r * 8 + c] = result[r];
    }
    for (int r = 0; r < 8; ++r) {
        pass(work + r * 8, result);
        for (int c = 0; c < 8; ++c)
            out[r * 8 + c] = range.samples[(result[c] >> 3) & 1023];
    }
}

} // namespace zorv::bmc::aspeed
