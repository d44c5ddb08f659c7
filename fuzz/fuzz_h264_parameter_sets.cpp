// The NAL units of an H.264 access unit and the parameter sets read from them, as the
// engine's gate reads them before FFmpeg sees a packet.
// fuzz-links: engine
#include "core/video/h264_units.h"
#include "engine/parameter_gate.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const zorv::core::H264Unit& unit : zorv::core::h264Units(data, size)) {
        if (unit.data < data || unit.data + unit.size > data + size || unit.size == 0)
            __builtin_trap();
        const bool sps = (unit.data[0] & 0x1f) == 7;
        const zorv::core::H264Params params = zorv::core::h264ParameterSet(unit.data, unit.size, sps, 4096, 2304);
        if (params.valid && sps && (params.width > params.codedWidth || params.height > params.codedHeight))
            __builtin_trap();
    }
    zorv::engine::packetParameterSets(data, size, true);
    zorv::engine::packetParameterSets(data, size, false);
    return 0;
}
