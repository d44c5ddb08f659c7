#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zorv::engine {

// A packed screen picture ("ZRSC"): its size, the rectangles it changes in the order they
// stand, and their pixel bytes (red, green, blue; rectangle after rectangle, rows top to
// bottom), a view into the bytes it was read from.
struct PackedPicture {
    struct Rect {
        std::int32_t x, y, width, height;
    };
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<Rect> rects;
    const std::uint8_t* pixels = nullptr;
    std::size_t pixelBytes = 0;

    // One rectangle at 0, 0 covering the whole picture.
    bool whole() const;
};

// The largest packed picture: 12 + 8 × 4096 + 4096 × 2304 × 3 bytes.
constexpr std::int64_t mostPackedBytes = 28344332;

// Adds a changed rectangle to those waiting for an upload. Past `mostChanged` of them they
// fold into the one rectangle that bounds them all: a busy screen's many small changes are
// uploaded as the area they lie in, not as the whole screen nor as thousands of small copies.
constexpr std::size_t mostChanged = 64;
void noteChanged(std::vector<PackedPicture::Rect>& changed, const PackedPicture::Rect& rect);

// Reads a packed picture; nothing when any of its numbers is out of bounds or its bytes do
// not add up exactly. Any thread.
std::optional<PackedPicture> readPacked(const std::uint8_t* bytes, std::size_t count);

} // namespace zorv::engine
