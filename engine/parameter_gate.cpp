#include "engine/parameter_gate.h"

#include "core/video/h264_units.h"
#include "engine/decoder.h"

#include <cstring>

namespace zorv::engine {
namespace {

struct Met {
    int id;
    const std::uint8_t* data;
    std::size_t size;
};

bool sameBytes(const Met& a, const core::H264Unit& b)
{
    return a.size == b.size && std::memcmp(a.data, b.data, b.size) == 0;
}

} // namespace

std::optional<std::vector<SequenceSet>> packetParameterSets(const std::uint8_t* data, std::size_t size,
                                                            bool strict)
{
    std::vector<SequenceSet> sequences;
    std::vector<Met> seen[2];
    int pictures = 0;
    for (const core::H264Unit& unit : core::h264Units(data, size)) {
        const int type = unit.data[0] & 0x1f;
        if (type == 7 || type == 8) {
            const core::H264Params params =
                core::h264ParameterSet(unit.data, unit.size, type == 7, mostWidth, mostHeight);
            if (!params.valid)
                return std::nullopt;
            std::vector<Met>& kind = seen[type - 7];
            bool known = false;
            for (const Met& met : kind) {
                if (met.id == params.id) {
                    if (!sameBytes(met, unit))
                        return std::nullopt;
                    known = true;
                }
            }
            if (!known)
                kind.push_back({params.id, unit.data, unit.size});
            if (type == 7)
                sequences.push_back({static_cast<std::uint32_t>(params.id), unit.data, unit.size});
        } else if ((type == 1 || type == 5) && unit.size > 1 && (unit.data[1] & 0x80) != 0) {
            ++pictures;
        }
    }
    if (strict && pictures > 1)
        return std::nullopt;
    return sequences;
}

bool sequenceSetFits(const std::uint8_t* data, std::size_t size)
{
    const core::H264Params params = core::h264ParameterSet(data, size, true, mostWidth, mostHeight);
    return params.valid && params.width >= 1 && params.width <= mostWidth && params.height >= 1 &&
           params.height <= mostHeight;
}

} // namespace zorv::engine
