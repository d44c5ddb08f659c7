#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zorv::base {
template <typename T>
class Result;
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

// Decodes Tight's JPEG rectangles into RGB with FFmpeg's MJPEG decoder, one decoder state
// kept while the pixel count stays the same. One thread at a time.
class JpegPixels {
public:
    JpegPixels();
    ~JpegPixels();
    JpegPixels(const JpegPixels&) = delete;
    JpegPixels& operator=(const JpegPixels&) = delete;

    // Exactly width * height * 3 RGB bytes; "garbled", "no_memory" or "too_slow" otherwise.
    base::Result<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> bytes, int width, int height);

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace zorv::core
