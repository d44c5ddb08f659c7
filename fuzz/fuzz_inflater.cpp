// A zlib stream as the RFB client's inflater reads it over two calls: the first byte picks
// where the stream is cut, the second the room of each call (in 256-byte steps).
#include "base/error.h"
#include "core/rfb/inflater.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t body = size - 2;
    const std::size_t cut = body ? data[0] % (body + 1) : 0;
    const std::size_t room = (std::size_t(data[1]) + 1) * 256;
    zorv::rfb::Inflater inflater;
    std::vector<std::uint8_t> output;
    const zorv::rfb::InflateBounds bounds{4000000, 200, [](std::int64_t) { return false; }};
    if (!inflater.inflate(data + 2, cut, room, output, bounds))
        inflater.inflate(data + 2 + cut, body - cut, room, output, bounds);
    return 0;
}
