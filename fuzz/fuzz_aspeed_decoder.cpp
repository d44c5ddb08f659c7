// The controllers' block-coded video as the decoder meets it: the first 12 bytes set up a
// frame head (a screen of at most 2048 x 2048, any strengths and subsampling, the given-up
// flag); the rest is frame data, cut into two frames at a point the head names, so that what a
// frame leaves behind (colour cache, kept blocks, size) meets the next.
#include "core/bmc/aspeed/decoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12)
        return 0;
    zorv::bmc::aspeed::FrameHead head;
    // Screens up to 2048 x 2048 when the top bits of the set-up byte ask for them, else up to
    // 256 x 256, so that most runs spend their time in the blocks rather than in making a large
    // picture.
    const int most = (data[8] & 0xF0) == 0xF0 ? 2049 : 257;
    head.width = (data[0] | data[1] << 8) % most;
    head.height = (data[2] | data[3] << 8) % most;
    head.gridWidth = data[4] | data[5] << 8;
    head.gridHeight = data[6] | data[7] << 8;
    head.subsampled = data[8] & 1;
    head.chromaAsLuma = data[8] & 2;
    const bool givenUp = data[8] & 4;
    const bool resize = data[8] & 8;
    head.strength = data[9] % 9;
    head.advanceStrength = data[10] % 9;
    const size_t rest = size - 12;
    const size_t cut = rest == 0 ? 0 : (size_t(data[11]) * rest) / 255;

    zorv::bmc::aspeed::Decoder decoder;
    decoder.givingUp = givenUp;
    auto check = [&](const zorv::base::Result<int>& result) {
        const auto& picture = decoder.picture();
        if (picture.pixels.size() != size_t(picture.width) * size_t(picture.height) * 3)
            __builtin_trap();
        for (const auto& r : decoder.changed())
            if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1 || r.x + r.width > picture.width ||
                r.y + r.height > picture.height)
                __builtin_trap();
        if (result.ok() && result.value() < 0)
            __builtin_trap();
    };
    check(decoder.decode(head, data + 12, cut));
    if (resize) {
        head.width = head.width / 2 + 1;
        head.subsampled = !head.subsampled;
    }
    check(decoder.decode(head, data + 12 + cut, rest - cut));
    return 0;
}
