#pragma once

#include "engine/decoder.h"

namespace zorv::engine {

class FfmpegDecoder;

// The decoder of pictures that each stand alone: JPEG, PNG, whole packed screens and, when
// `h264` is set, H.264 key frames (each decoded by a decoder of its own that leaves nothing
// behind). It tells the format from at most eight leading bytes.
class StillDecoder : public Decoder {
public:
    explicit StillDecoder(bool h264);
    ~StillDecoder() override;
    base::Result<DecodedPicture> decode(const std::uint8_t* data, std::int64_t length, std::int64_t size,
                                        std::uint64_t tag) override;
    std::int32_t kind() const override { return 2; }

private:
    base::Result<DecodedPicture> decodeKeyFrame(const std::uint8_t* data, std::int64_t size, std::uint64_t tag);
    base::Result<DecodedPicture> decodePacked(const std::uint8_t* data, std::size_t size, std::uint64_t tag);

    bool h264;
    std::unique_ptr<FfmpegDecoder> jpeg;
    std::unique_ptr<FfmpegDecoder> png;
};

// Turns a decoded still into 8-bit planar G, B, R (transparency laid over black); the given
// frame is freed in every case.
base::Result<DecodedPicture> toPlanarRgb(DecodedPicture picture);

} // namespace zorv::engine
