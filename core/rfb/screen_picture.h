#pragma once

#include <cstdint>
#include <vector>

// The screen picture that every server console keeps and hands on with its changed
// rectangles; shared by the RFB consoles and the controllers' web consoles.
namespace zorv::bmc::aspeed {

// One screen picture, owned by value: RGB, 3 bytes a pixel (red, green, blue), rows top to
// bottom without padding, exactly width * height * 3 bytes. 0 x 0 without bytes: no picture yet.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    friend bool operator==(const Picture&, const Picture&) = default;
};

// One changed rectangle in pixels of its picture. Rectangles may overlap and come in any
// order; nobody sorts or merges them.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace zorv::bmc::aspeed
