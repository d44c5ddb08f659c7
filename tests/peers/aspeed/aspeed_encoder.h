#pragma once

#include "core/bmc/aspeed/frame_head.h"

#include <cstdint>
#include <vector>

namespace zorv::test {

// A small encoder of the controllers' block-coded video, written from the wire format so that
// the decoder can be checked against known pictures: JPEG blocks (ordinary and low quality)
// with the typical tables at any strength, refinement blocks, VQ blocks of 1, 2 and 4 colours
// with the colour cache, positioned blocks, 4:4:4 and 4:2:0. One encoder per stream: it keeps
// the colour cache the way a decoder of the same stream keeps it.
class AspeedEncoder {
public:
    // An RGB picture, 3 bytes a pixel, rows top to bottom.
    struct Rgb {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> pixels;
    };

    explicit AspeedEncoder(const bmc::aspeed::FrameHead& head);
    // A head whose blocks are laid out over the picture itself.
    static bmc::aspeed::FrameHead headOf(int width, int height, bool subsampled = false, int strength = 4,
        int advanceStrength = 6);
    const bmc::aspeed::FrameHead& head() const { return setUp; }

    // Starts a frame: the position goes back to the first block, the DC predictors to 0.
    void begin();
    // A JPEG block (kind 0 ordinary, 4 low quality) of the picture's 8x8 block (4:4:4) or 16x16
    // macroblock (4:2:0) at block column bx and row by; placed writes the position.
    void jpeg(const Rgb& picture, int bx, int by, int kind = 0, bool placed = false);
    // A refinement (4:4:4): adds picture - before at that block, coded with the advance tables.
    void refine(const Rgb& before, const Rgb& picture, int bx, int by, bool placed = false);
    // A VQ block of 1, 2 or 4 colours (24-bit Y, Cb, Cr) with an index per sample (row order);
    // each colour is taken from the cache slot that holds it, else written into slot `i`.
    void vq(const std::vector<std::uint32_t>& colours, const std::uint8_t indices[64], int bx, int by,
        bool placed = false);
    // A block code that moves on without drawing; the next code must be a placed one (or the end).
    void skip();
    // Raw bits, for codes that stand for nothing.
    void bits(std::uint32_t value, int count);
    // Ends the frame (code 9) and answers its data.
    std::vector<std::uint8_t> end();

    // The whole picture as JPEG blocks of one kind, in order.
    std::vector<std::uint8_t> whole(const Rgb& picture, int kind = 0);

    // The bodies of type 25 messages that carry a frame: 2 bytes, the 86-byte head (first
    // piece only), the data, cut into pieces of at most pieceData data bytes.
    static std::vector<std::vector<std::uint8_t>> pieces(const bmc::aspeed::FrameHead& head,
        const std::vector<std::uint8_t>& data, std::size_t pieceData = 1 << 20);
    // Whole console messages (type 25) of those pieces, one after the other.
    static std::vector<std::uint8_t> messages(const bmc::aspeed::FrameHead& head,
        const std::vector<std::uint8_t>& data, std::size_t pieceData = 1 << 20);

    // Studio-range Y, Cb, Cr of an RGB pixel as one 24-bit colour.
    static std::uint32_t colourOf(int r, int g, int b);

private:
    void code(int value, bool placed, int bx, int by);
    void block(const double samples[64], const int quantizer[64], bool luma, int& predictor);
    void sampleBlock(const Rgb& picture, int left, int top, int step, int plane, double out[64]) const;

    bmc::aspeed::FrameHead setUp;
    int quantizers[4][64] = {};
    std::uint32_t colours[4] = {0x008080, 0xFF8080, 0x808080, 0xC08080};
    int predictors[3] = {0, 0, 0};
    std::vector<std::uint32_t> words;
    std::uint64_t pending = 0;
    int pendingBits = 0;
};

} // namespace zorv::test
