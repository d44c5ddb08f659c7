// A packed screen picture ("ZRSC") as the engine reads it, and as a still decoder decodes it.
// fuzz-links: engine
#include "engine/decoder.h"
#include "engine/packed_picture.h"
#include "engine/still_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto picture = zorv::engine::readPacked(data, size);
    if (picture) {
        std::size_t sum = 0;
        for (const auto& r : picture->rects) {
            if (r.x < 0 || r.y < 0 || r.x + r.width > picture->width || r.y + r.height > picture->height)
                __builtin_trap();
            sum += static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 3;
        }
        if (sum != picture->pixelBytes || picture->pixels + sum != data + size)
            __builtin_trap();
    }
    // The still decoder on the same bytes, with the room it needs behind them.
    std::vector<std::uint8_t> held(data, data + size);
    held.resize(size + zorv::engine::packetRoom);
    zorv::engine::StillDecoder decoder(true);
    decoder.decode(held.data(), static_cast<std::int64_t>(held.size()), static_cast<std::int64_t>(size), 0);
    return 0;
}
