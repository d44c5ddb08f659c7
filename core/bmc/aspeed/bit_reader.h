#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::bmc::aspeed {

// Reads a frame's data as 32-bit little-endian words, each from its most significant bit
// down. At least 32 bits stay loaded, so a peek of 16 never runs short; words past the end
// (and a trailing partial word) read as 0.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size)
        : data(data), words(std::int64_t(size / 4))
    {
        buffer = std::uint64_t(word()) << 32;
        buffer |= word();
        valid = 64;
    }

    std::int64_t wholeWords() const { return words; }
    std::int64_t consumed() const { return used; }

    std::uint32_t peek16() const { return std::uint32_t(buffer >> 48); }
    std::uint32_t peek4() const { return std::uint32_t(buffer >> 60); }

    // n from 1 to 32.
    std::uint32_t take(int n)
    {
        const auto bits = std::uint32_t(buffer >> (64 - n));
        buffer = n == 64 ? 0 : buffer << n;
        valid -= n;
        used += n;
        if (valid < 32) {
            buffer |= std::uint64_t(word()) << (32 - valid);
            valid += 32;
        }
        return bits;
    }

private:
    std::uint32_t word()
    {
        if (next >= words)
            return 0;
        const std::uint8_t* at = data + next++ * 4;
        return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
               std::uint32_t(at[3]) << 24;
    }

    const std::uint8_t* data;
    std::int64_t words;
    std::int64_t next = 0;
    std::uint64_t buffer = 0;
    int valid = 0;
    std::int64_t used = 0;
};

} // namespace zorv::bmc::aspeed
