#pragma once

#include <cstdint>

// Rows of RGB pixels (three bytes a pixel) as RGBX (four, the fourth 0xff), the form in which
// a screen picture is uploaded as it lies, and back.
namespace zorv::base {

// One row of RGB pixels as RGBX; answers where the next row's pixels begin.
const std::uint8_t* widenRgbRow(const std::uint8_t* in, std::uint8_t* out, int pixels);
// One row of RGBX pixels as RGB, the fourth byte dropped; answers where the next row's pixels begin.
const std::uint8_t* narrowRgbxRow(const std::uint8_t* in, std::uint8_t* out, int pixels);

} // namespace zorv::base
