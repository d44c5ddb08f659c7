#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zorv::engine {

// One sequence parameter set met in a packet: its id and a view of its unit.
struct SequenceSet {
    std::uint32_t id = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The parameter sets of one H.264 access unit, read before FFmpeg sees it. Fails (nothing)
// when a set is unreadable, when two sets of one kind and id differ, and in the strict mode
// when the packet holds more than one picture. Gives the sequence sets in order.
std::optional<std::vector<SequenceSet>> packetParameterSets(const std::uint8_t* data, std::size_t size,
                                                            bool strict);

// Whether a sequence set reads with a size the engine shows (1..4096 × 1..2304).
bool sequenceSetFits(const std::uint8_t* data, std::size_t size);

} // namespace zorv::engine
