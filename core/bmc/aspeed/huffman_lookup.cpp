#include "core/bmc/aspeed/huffman_lookup.h"

#include "core/bmc/aspeed/jpeg_tables.h"

#include <memory>

namespace zorv::bmc::aspeed {

namespace {

void fill(HuffmanLookup& lookup, const HuffmanSpec& spec)
{
    for (auto& entry : lookup.entries)
        entry = 0;
    int code = 0;
    int symbol = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < spec.counts[length - 1]; ++i, ++code, ++symbol) {
            const int first = code << (16 - length);
            const int span = 1 << (16 - length);
            const auto entry = std::uint16_t(length << 8 | spec.symbols[symbol]);
            for (int at = first; at < first + span; ++at)
                lookup.entries[at] = entry;
        }
        code <<= 1;
    }
}

} // namespace

const HuffmanLookups& typicalLookups()
{
    static const std::unique_ptr<HuffmanLookups> lookups = [] {
        auto made = std::make_unique<HuffmanLookups>();
        fill(made->dcLuminance, dcLuminance);
        fill(made->dcChrominance, dcChrominance);
        fill(made->acLuminance, acLuminance);
        fill(made->acChrominance, acChrominance);
        return made;
    }();
    return *lookups;
}

} // namespace zorv::bmc::aspeed
