#pragma once

#include "base/result.h"
#include "core/bmc/aspeed/frame_head.h"
#include "core/rfb/screen_picture.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorv::bmc::aspeed {

// Decodes the block-coded video of a controller's web console: a stream of 4-bit block codes,
// each followed by a JPEG-style block, a refinement of a kept block or a block of up to four
// cached colours, at positions that may jump. Keeps the RGB picture from frame to frame and
// tells which rectangles the last frame changed. One decoder per console session, used by one
// thread at a time; only givingUp may be touched from another thread.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Draws one frame; answers the number of blocks drawn. Errors ("garbled", or "given_up"
    // once givingUp is raised) leave what was drawn before them in the picture and its
    // rectangles, and the decoder usable for the next frame.
    base::Result<int> decode(const FrameHead& head, const std::uint8_t* data, std::size_t size);
    // Whether the head is valid and would change the set-up size or subsampling.
    bool changesSetUp(const FrameHead& head) const;
    // Takes a head's size, subsampling and strengths; errors for a size outside 1..2048 or a
    // strength over 7 leave the decoder as it was.
    base::Result<void> setUp(const FrameHead& head);

    const Picture& picture() const { return shown; }
    // The dequantizing tables (AAN factors folded in), natural order: 0 and 1 luminance and
    // chrominance of ordinary blocks, 2 and 3 of refinement and low-quality blocks.
    const std::int32_t* quantizer(int which) const { return quantizers[which]; }
    std::span<const Rect> changed() const { return {rects.data(), rectCount}; }

    // Raised from outside to end a decoding early: it stops within 64 block codes.
    std::atomic<bool> givingUp{false};

private:
    struct Band {
        int minX;
        int maxX;
    };
    bool putBlock(int x, int y, const std::uint8_t* yS, const std::uint8_t* cb, const std::uint8_t* cr, bool store);
    bool putMacroblock(int x, int y, const std::uint8_t (*ys)[64], const std::uint8_t* cb, const std::uint8_t* cr);
    void widenBands(int top, int rows, int left, int columns);
    void makeChangedRects();
    void makeQuantizers();

    bool isSetUp = false;
    FrameHead setHead;
    int blocksPerRow = 1;
    int blockRows = 1;
    std::int32_t quantizers[4][64] = {}; // ordinary luminance, chrominance; advance luminance, chrominance
    std::uint32_t colours[4] = {0x008080, 0xFF8080, 0x808080, 0xC08080};
    int palette[4] = {0, 1, 2, 3};
    std::vector<std::uint8_t> blockCache; // 4:4:4 only: 192 bytes an 8x8 block (Y, Cb, Cr)
    int cacheRow = 0;                     // blocks per row of the cache
    std::vector<Band> bands;
    std::vector<Rect> rects;
    std::size_t rectCount = 0;
    Picture shown;
};

} // namespace zorv::bmc::aspeed
