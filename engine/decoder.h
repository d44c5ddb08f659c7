#pragma once

#include "base/result.h"

#include <cstdint>
#include <memory>

struct AVFrame;
struct AVCodecContext;
struct AVBufferRef;

namespace zorv::engine {

class BandHalving;
class GpuCore;
namespace gl {
class PictureBuffers;
}

struct FrameFree {
    void operator()(AVFrame* frame) const;
};
struct CodecFree {
    void operator()(AVCodecContext* context) const;
};
struct BufferFree {
    void operator()(AVBufferRef* buffer) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferFree>;

// What a decoder answers: the decoded frame (none while the decoder needs more input) and
// the caller's tag handed back.
struct DecodedPicture {
    FramePtr frame;
    std::uint64_t tag = 0;
};

// Decodes one stream's coded pictures on one decode thread at a time.
class Decoder {
public:
    virtual ~Decoder() = default;
    // `size` bytes at `data`, in a buffer of `length` bytes whose bytes after the packet
    // (at least 64 of them) are zero.
    virtual base::Result<DecodedPicture> decode(const std::uint8_t* data, std::int64_t length,
                                                std::int64_t size, std::uint64_t tag) = 0;
    // 1 on the graphics card, 2 on the processor.
    virtual std::int32_t kind() const = 0;
};

// The largest picture anywhere in the engine.
constexpr int mostWidth = 4096;
constexpr int mostHeight = 2304;
// The zero bytes FFmpeg reads past a packet.
constexpr int packetRoom = 64;

// Opens an FFmpeg decoder of one codec id, single-threaded and low-delay, bounded to the
// largest picture; a hardware device reference is taken over.
base::Result<CodecPtr> openDecoder(int codecId, BufferPtr hardware = {});
// A decoder on the graphics card; takes one of the Gpu's card slots for its life.
base::Result<std::unique_ptr<Decoder>> makeCardDecoder(GpuCore& gpu);
// The software decoder of a content kind: H.264 for 0, the still decoder for the others.
// With buffers, the H.264 decoder writes its pictures into them where it can; with bands, it
// has its pictures halved there as it writes them (not both).
base::Result<std::unique_ptr<Decoder>> makeDecoder(std::int32_t kind,
                                                   std::shared_ptr<gl::PictureBuffers> buffers = {},
                                                   BandHalving* bands = nullptr);
// FFmpeg's text for a result code.
std::string ffmpegText(int code);

} // namespace zorv::engine
