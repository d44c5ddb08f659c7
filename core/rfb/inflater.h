#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zorv::base {
struct Error;
}

namespace zorv::rfb {

// The limits of one inflate call.
struct InflateBounds {
    std::int64_t maxWork = 0;   // table work of this call: the entries 15-bit tables would take
    std::int64_t maxBlocks = 0; // deflate blocks that may start in this call
    // Asked now and then with the work done since the last ask (bytes written and table
    // entries built); true stops the call ("too_slow").
    std::function<bool(std::int64_t work)> slowCheck;
};

// One zlib stream (RFC 1950 around RFC 1951) of a server's rectangles, decoded call by call:
// each call hands it the compressed bytes one rectangle carries, and every bit of state
// (a block, a code, even one bit field) carries over to the next call. On top of the format
// it bounds the output room of a call, the work spent building Huffman tables, the number of
// blocks and the time. Preset dictionaries are refused and the Adler-32 is checked.
// One thread at a time.
class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes data into at most room bytes, which made() then holds. Empty on success, when
    // every input byte went into made() or into the stream's state; the caller compares what was
    // made with what it expected. Errors: "garbled", "ended", "too_long", "too_costly",
    // "too_slow"; any of them leaves the stream failed until reset (made() keeps what the call
    // made before it).
    std::optional<base::Error> inflate(const std::uint8_t* data, std::size_t length, std::size_t room,
                                       const InflateBounds& bounds);
    // The bytes the last call made, in the stream's own buffer: good until the next call.
    std::span<const std::uint8_t> made() const;
    // The same, with what it makes appended to output.
    std::optional<base::Error> inflate(const std::uint8_t* data, std::size_t length,
                                       std::size_t room, std::vector<std::uint8_t>& output,
                                       const InflateBounds& bounds);
    // A fresh stream in place of this one.
    void reset();

    // Table work and blocks since the owner last collected them; the owner reads and zeroes them.
    std::int64_t workTotal = 0;
    std::int64_t blocksTotal = 0;

    struct Stream;

private:
    std::unique_ptr<Stream> stream;
};

} // namespace zorv::rfb
