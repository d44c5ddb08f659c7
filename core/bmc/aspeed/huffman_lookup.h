#pragma once

#include <cstdint>

namespace zorv::bmc::aspeed {

// One Huffman table as a lookup by the next 16 bits: the entry is (code length << 8) | symbol
// of the code that begins those bits, 0 where no code does.
struct HuffmanLookup {
    std::uint16_t entries[65536];
};

// The four typical tables, built once per process on first use (any thread).
struct HuffmanLookups {
    HuffmanLookup dcLuminance;
    HuffmanLookup dcChrominance;
    HuffmanLookup acLuminance;
    HuffmanLookup acChrominance;
};
const HuffmanLookups& typicalLookups();

} // namespace zorv::bmc::aspeed
