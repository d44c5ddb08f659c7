#pragma once

namespace zorv::bmc::aspeed {

// How one compressed frame of a controller's video is to be read, from its 86-byte head.
struct FrameHead {
    int width = 0;            // picture width in pixels
    int height = 0;           // picture height in pixels
    int gridWidth = 0;        // the width the blocks are laid out over
    int gridHeight = 0;
    bool subsampled = false;  // 4:2:0 in 16x16 macroblocks, else 4:4:4 in 8x8 blocks
    int strength = 0;         // quantization strength of ordinary blocks, 0..7
    int advanceStrength = 0;  // of refinement and low-quality blocks, 0..7
    bool chromaAsLuma = false; // chroma coded with the luminance table and scale

    friend bool operator==(const FrameHead&, const FrameHead&) = default;
};

} // namespace zorv::bmc::aspeed
