#pragma once

#include <cstdint>

namespace zorv::bmc::aspeed {

// The typical tables of ITU-T T.81 Annex K that the controllers' video uses without sending
// them: Huffman codes as counts per code length (1 to 16) and their symbols, and the base
// quantization tables in natural (row-major) order.
struct HuffmanSpec {
    std::uint8_t counts[16];
    const std::uint8_t* symbols;
    int symbolCount;
};

extern const HuffmanSpec dcLuminance;   // K.3
extern const HuffmanSpec dcChrominance; // K.4
extern const HuffmanSpec acLuminance;   // K.5
extern const HuffmanSpec acChrominance; // K.6

extern const std::uint8_t baseLuminance[64];   // K.1
extern const std::uint8_t baseChrominance[64]; // K.2

// Scale of the base tables by quantization strength 0..7, in 32nds.
extern const int luminanceScale[8];
extern const int chrominanceScale[8];

// The natural position of each zig-zag index; 32 more entries of 63 take runs past the end.
extern const std::uint8_t zigZag[96];

// The step of each coefficient at a strength: trunc(K[i] * scale / 32) kept in 1..255.
int quantizerStep(const std::uint8_t* base, int scale, int index);

} // namespace zorv::bmc::aspeed
