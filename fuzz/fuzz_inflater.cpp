// fuzz-links: zlib
// A zlib stream as the RFB client's inflater reads it over two calls: the first byte picks
// where the stream is cut, the second the room of each call (in 256-byte steps). What it
// makes must be what zlib makes of the same bytes, as far as both go. Then the same bytes as
// plain data, compressed by zlib (level and strategy from the first two bytes) and read back
// over the same two calls: exactly those bytes.
#include "base/error.h"
#include "core/rfb/inflater.h"
#include "fuzz_check.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> zlibInflate(const std::uint8_t* data, std::size_t size, std::size_t most)
{
    std::vector<std::uint8_t> out(most);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<std::uint8_t*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    inflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> zlibDeflate(const std::uint8_t* data, std::size_t size, int level, int strategy)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(size)) + 16);
    z.next_in = const_cast<std::uint8_t*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t* const body = data + 2;
    const std::size_t length = size - 2;
    const std::size_t room = (std::size_t(data[1]) + 1) * 256;
    const zorv::rfb::InflateBounds bounds{4000000, 200, [](std::int64_t) { return false; }};
    const auto twoCalls = [&](const std::uint8_t* stream, std::size_t streamLength, std::size_t callRoom,
                              std::vector<std::uint8_t>& output) {
        const std::size_t cut = streamLength ? data[0] % (streamLength + 1) : 0;
        zorv::rfb::Inflater inflater;
        auto error = inflater.inflate(stream, cut, callRoom, output, bounds);
        if (!error && cut < streamLength) // an ended stream refuses any further call
            error = inflater.inflate(stream + cut, streamLength - cut, callRoom, output, bounds);
        return error;
    };

    std::vector<std::uint8_t> output;
    twoCalls(body, length, room, output);
    const std::vector<std::uint8_t> theirs = zlibInflate(body, length, output.size());
    const std::size_t both = std::min(output.size(), theirs.size());
    zorv::fuzz::check(std::equal(output.begin(), output.begin() + std::ptrdiff_t(both), theirs.begin()));

    static constexpr int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    const std::vector<std::uint8_t> packed = zlibDeflate(body, length, data[1] % 10, strategies[(data[0] >> 3) % 5]);
    std::vector<std::uint8_t> back;
    const auto error = twoCalls(packed.data(), packed.size(), length, back);
    zorv::fuzz::check(!error && back == std::vector<std::uint8_t>(body, body + length));
    return 0;
}
