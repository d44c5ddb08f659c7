#include "engine/ffmpeg_decoder.h"

#include "engine/band_halving.h"
#include "engine/buffered_pictures.h"

#include "engine/gpu_core.h"
#include "engine/parameter_gate.h"
#include "engine/still_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>

namespace zorv::engine {

void FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void CodecFree::operator()(AVCodecContext* context) const
{
    avcodec_free_context(&context);
}

void BufferFree::operator()(AVBufferRef* buffer) const
{
    av_buffer_unref(&buffer);
}

void PacketFree::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

std::string ffmpegText(int code)
{
    char text[64] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

namespace {

// Picks the card's surface format when FFmpeg offers it; nothing else will do.
AVPixelFormat cardFormat(AVCodecContext*, const AVPixelFormat* offered)
{
    for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == AV_PIX_FMT_D3D11)
            return *format;
    }
    return AV_PIX_FMT_NONE;
}

} // namespace

base::Result<CodecPtr> openDecoder(int codecId, BufferPtr hardware)
{
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (codec == nullptr)
        return base::Error("decoder", "This build of FFmpeg has no decoder for this kind of picture.");
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return base::Error("memory", "There is no memory for a decoder.");
    context->max_pixels = static_cast<int64_t>(mostWidth) * mostHeight;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_count = 1;
    if (hardware) {
        context->hw_device_ctx = hardware.release();
        context->get_format = cardFormat;
        context->extra_hw_frames = 3;
    }
    const int opened = avcodec_open2(context.get(), codec, nullptr);
    if (opened < 0)
        return base::Error("decoder", "The decoder could not be started: " + ffmpegText(opened));
    return context;
}

FfmpegDecoder::FfmpegDecoder(CodecPtr codecContext, std::int32_t kind, bool stills)
    : codec(std::move(codecContext)), packet(av_packet_alloc()), ownKind(kind), stills(stills)
{
}

base::Result<DecodedPicture> FfmpegDecoder::decode(const std::uint8_t* data, std::int64_t length,
                                                   std::int64_t size, std::uint64_t tag)
{
    if (!packet || size < 0 || size > length || length - size < packetRoom)
        return base::Error("decoder", "A packet was handed to the decoder without room behind it.");
    if (!stills) {
        const auto sets = packetParameterSets(data, static_cast<std::size_t>(size), false);
        if (!sets)
            return base::Error("refused_by_the_gate", "A picture carries parameters that differ.");
        for (const SequenceSet& set : *sets) {
            auto known = sequenceSets.find(set.id);
            if (known != sequenceSets.end() && known->second.size() == set.size &&
                std::memcmp(known->second.data(), set.data, set.size) == 0)
                continue;
            if (!sequenceSetFits(set.data, set.size))
                return base::Error("refused_by_the_gate", "A picture says no size this program shows.");
            sequenceSets[set.id].assign(set.data, set.data + set.size);
        }
    }
    // An H.264 packet's bytes are lent to FFmpeg as a buffer of their own, so that it refers
    // to them instead of copying them into one it allocates for every packet: the packet was
    // copied once already, with the zero bytes behind it that FFmpeg reads. Nothing is freed
    // when FFmpeg lets go; the bytes stay the caller's. The still decoders keep their packet
    // until the next one comes, so FFmpeg copies a still's bytes.
    if (!stills) {
        packet->buf = av_buffer_create(const_cast<std::uint8_t*>(data), static_cast<std::size_t>(length),
                                       [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
        if (packet->buf == nullptr)
            return base::Error("memory", "There is no memory for a packet.");
    }
    packet->data = const_cast<std::uint8_t*>(data);
    packet->size = static_cast<int>(size);
    packet->flags = stills ? AV_PKT_FLAG_KEY : 0;
    const int sent = avcodec_send_packet(codec.get(), packet.get());
    // The H.264 decoder on one thread has read the whole packet once the call returns. Were
    // it still to refer to the bytes, it would read them after the caller reused them: it lets
    // go of them here instead, and the stream starts again from a key picture.
    const bool kept = packet->buf != nullptr && av_buffer_get_ref_count(packet->buf) > 1;
    av_packet_unref(packet.get());
    if (kept) {
        avcodec_flush_buffers(codec.get());
        return base::Error("decoder", "The decoder kept a packet it was lent.");
    }
    if (sent < 0)
        return base::Error("decoder", "The decoder refused a packet: " + ffmpegText(sent));
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return base::Error("memory", "There is no memory for a picture.");
    const int received = avcodec_receive_frame(codec.get(), frame.get());
    if (received == AVERROR(EAGAIN))
        return DecodedPicture{{}, tag};
    if (received < 0)
        return base::Error("decoder", "The decoder gave no picture: " + ffmpegText(received));
    if (frame->width < 1 || frame->width > mostWidth || frame->height < 1 || frame->height > mostHeight)
        return base::Error("too_large", "A picture is larger than this program shows.");
    return DecodedPicture{std::move(frame), tag};
}

FfmpegDecoder::FfmpegDecoder(CodecPtr codecContext, std::shared_ptr<gl::PictureBuffers> pictureBuffers)
    : FfmpegDecoder(std::move(codecContext), 2, false)
{
    buffers = std::move(pictureBuffers);
    if (buffers)
        writeIntoBuffers(*codec, *buffers);
}

CardDecoder::CardDecoder(CodecPtr codecContext, GpuCore& gpu) : FfmpegDecoder(std::move(codecContext), 1, false), gpu(gpu)
{
}

CardDecoder::~CardDecoder()
{
    gpu.giveCardSlot();
}

base::Result<std::unique_ptr<Decoder>> makeCardDecoder(GpuCore& gpu)
{
    if (!gpu.takeCardSlot())
        return base::Error("card_full", "The graphics card is decoding as many streams as it is given.");
    BufferPtr device = gpu.cardDevice();
    if (!device) {
        gpu.giveCardSlot();
        return base::Error("no_card", "This graphics device cannot decode video.");
    }
    auto codec = openDecoder(AV_CODEC_ID_H264, std::move(device));
    if (!codec.ok()) {
        gpu.giveCardSlot();
        return codec.takeError();
    }
    return std::unique_ptr<Decoder>(std::make_unique<CardDecoder>(std::move(codec).value(), gpu));
}

base::Result<std::unique_ptr<Decoder>> makeDecoder(std::int32_t kind, std::shared_ptr<gl::PictureBuffers> buffers,
                                                   BandHalving* bands)
{
    if (kind != 0)
        return std::unique_ptr<Decoder>(std::make_unique<StillDecoder>(kind == 2));
    auto codec = openDecoder(AV_CODEC_ID_H264);
    if (!codec.ok())
        return codec.takeError();
    if (bands != nullptr && !buffers)
        bands->attach(*codec.value());
    return std::unique_ptr<Decoder>(std::make_unique<FfmpegDecoder>(std::move(codec).value(), std::move(buffers)));
}

} // namespace zorv::engine
