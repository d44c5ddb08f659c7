#pragma once

#include <cstdint>

namespace zorv::bmc::aspeed {

// The fast integer inverse DCT (Arai, Agui and Nakajima's factoring, as in the IJG's jidctfst):
// coefficients in natural order are dequantized by the table (which already holds the AAN
// factors), products with a constant are (value * constant) >> 8, and each output value v gives
// the sample rangeLimit((v >> 3) & 1023).
void inverseDct(const std::int32_t coefficients[64], const std::int32_t quantizer[64], std::uint8_t out[64]);

// The sample of a 10-bit two's-complement value: clamp(x + 128, 0, 255).
std::uint8_t rangeLimit(std::int64_t tenBits);

} // namespace zorv::bmc::aspeed
