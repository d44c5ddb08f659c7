#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorv::core {

// One NAL unit: a view into the caller's bytes, header byte first.
struct H264Unit {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// What a sequence or picture parameter set says of itself.
struct H264Params {
    int id = 0;                      // SPS: seq_parameter_set_id; PPS: pic_parameter_set_id
    int spsId = 0;                   // PPS: the SPS it names; SPS: 0
    std::uint64_t codedWidth = 0;    // SPS: macroblocks × 16
    std::uint64_t codedHeight = 0;   // SPS: map units × 16 × (2 − frame_mbs_only_flag)
    std::uint64_t width = 0;         // SPS: after frame cropping; 0 when the crop does not fit
    std::uint64_t height = 0;
    bool valid = false;
};

// Splits an Annex-B byte stream into its NAL units, in order. Bytes before the first start
// code are skipped; zero bytes ending a unit that another start code follows are dropped.
std::vector<H264Unit> h264Units(const std::uint8_t* bytes, std::size_t length);

// Reads a parameter set (header byte included) far enough to know its ids and, of an SPS,
// the picture size. Reads at most 4096 bytes of the unit. maxWidth and maxHeight bound the
// coded size of an SPS whose emulation-prevention bytes changed how it reads.
H264Params h264ParameterSet(const std::uint8_t* unit, std::size_t length, bool isSps,
                            std::uint64_t maxWidth, std::uint64_t maxHeight);

} // namespace zorv::core
