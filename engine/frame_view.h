#pragma once

#include <cstdint>

struct AVFrame;

namespace zorv::engine {

// Each output channel is the dot product of its row with (plane 0, plane 1, plane 2, 1).
struct ColourRows {
    float toRed[4] = {};
    float toGreen[4] = {};
    float toBlue[4] = {};
};

// What the scene draws of a stream: kind 0 nothing, 2 two planes (luma and interleaved
// chroma), 3 three planes, 4 three planes read straight from the buffer the decoder wrote
// (texture buffers of 8-bit rows, `strides` apart), 5 one texture of RGB pixels (plane 0, its
// colour as it stands); the planes are textures of the device, in the order the programs
// sample them.
struct FrameView {
    std::int32_t kind = 0;
    std::uint32_t planes[3] = {};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t strides[3] = {};  // kind 4: bytes from one row to the next
    std::int32_t chromaWidth = 0;  // kind 4: the size of planes 1 and 2
    std::int32_t chromaHeight = 0;
    float cropWidth = 1; // the part of the texture that holds the picture
    float cropHeight = 1;
    ColourRows rows;
};

// The colour rows of a frame from its format, range, colour space and height: planar G, B, R
// as it stands; YUV by BT.601 or BT.709, limited or full range.
ColourRows colourRowsOf(const AVFrame& frame);

} // namespace zorv::engine
