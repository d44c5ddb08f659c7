#pragma once

#include "engine/decoder.h"

#include <map>
#include <vector>

struct AVPacket;

namespace zorv::engine {

struct PacketFree {
    void operator()(AVPacket* packet) const;
};

// An FFmpeg decoder of one stream. For an H.264 stream (not `stills`) every packet passes the
// parameter-set gate first: a sequence set not met before must announce a size the engine
// shows, so FFmpeg never sees one that does not.
class FfmpegDecoder : public Decoder {
public:
    FfmpegDecoder(CodecPtr codec, std::int32_t kind, bool stills);
    // The same writing its pictures into the stream's buffers of the device where it can.
    FfmpegDecoder(CodecPtr codec, std::shared_ptr<gl::PictureBuffers> buffers);
    base::Result<DecodedPicture> decode(const std::uint8_t* data, std::int64_t length, std::int64_t size,
                                        std::uint64_t tag) override;
    std::int32_t kind() const override { return ownKind; }

private:
    std::shared_ptr<gl::PictureBuffers> buffers; // outlives the codec
    CodecPtr codec;
    std::unique_ptr<AVPacket, PacketFree> packet;
    std::int32_t ownKind;
    bool stills;
    std::map<std::uint32_t, std::vector<std::uint8_t>> sequenceSets;
};

// The H.264 decoder on the graphics card: holds one card slot of its Gpu for its life.
class CardDecoder : public FfmpegDecoder {
public:
    CardDecoder(CodecPtr codec, GpuCore& gpu);
    ~CardDecoder() override;

private:
    GpuCore& gpu;
};

} // namespace zorv::engine
