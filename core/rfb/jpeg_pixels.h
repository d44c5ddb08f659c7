#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zorv::base {
struct Error;
}

namespace zorv::rfb {

// The width and height of a baseline JPEG whose structure holds (markers, segment lengths,
// tables, one frame and its scans, nothing but fill after the end), or 0 x 0.
struct JpegSize {
    int width = 0;
    int height = 0;
};
JpegSize baselineJpegSize(std::span<const std::uint8_t> bytes);

} // namespace zorv::rfb

namespace zorv::core {

// Decodes Tight's JPEG rectangles with libjpeg-turbo straight into a picture's RGB rows, one
// decompressor kept for all of them. One thread at a time.
class JpegPixels {
public:
    JpegPixels();
    ~JpegPixels();
    JpegPixels(const JpegPixels&) = delete;
    JpegPixels& operator=(const JpegPixels&) = delete;

    // A baseline JPEG of exactly width x height written as RGB into the rows at into, pitch
    // bytes apart; "garbled", "no_memory" or "too_slow" otherwise (the rows may then be
    // partly written).
    std::optional<base::Error> decodeInto(std::span<const std::uint8_t> bytes, int width, int height,
                                          std::uint8_t* into, std::size_t pitch);

private:
    void* handle = nullptr; // libjpeg-turbo's decompressor
};

} // namespace zorv::core
