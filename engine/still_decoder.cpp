#include "engine/still_decoder.h"

#include "engine/ffmpeg_decoder.h"
#include "engine/packed_picture.h"
#include "engine/parameter_gate.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <climits>
#include <cstring>

namespace zorv::engine {
namespace {

const std::uint8_t pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

base::Error noMemory()
{
    return base::Error("memory", "There is no memory for a picture.");
}

struct ParserFree {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};

} // namespace

StillDecoder::StillDecoder(bool h264) : h264(h264) {}

StillDecoder::~StillDecoder() = default;

base::Result<DecodedPicture> StillDecoder::decode(const std::uint8_t* data, std::int64_t length,
                                                  std::int64_t size, std::uint64_t tag)
{
    const std::int64_t n = std::min(size, length);
    if (h264 && n > 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1 && (data[4] & 0x1f) == 7) {
        if (size > length || length - size < packetRoom)
            return base::Error("decoder", "A packet was handed to the decoder without room behind it.");
        return decodeKeyFrame(data, size, tag);
    }
    if (n > 3 && std::memcmp(data, "ZRSC", 4) == 0)
        return decodePacked(data, static_cast<std::size_t>(n), tag);
    const bool isPng = n > 7 && std::memcmp(data, pngSignature, 8) == 0;
    const bool isJpeg = !isPng && n >= 2 && data[0] == 0xFF && data[1] == 0xD8;
    if (!isPng && !isJpeg) {
        return base::Error("decoder", h264 ? "What came is neither a JPEG, a PNG nor a key frame of H.264."
                                           : "What came is neither a JPEG nor a PNG.");
    }
    std::unique_ptr<FfmpegDecoder>& decoder = isPng ? png : jpeg;
    if (!decoder) {
        auto codec = openDecoder(isPng ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
        if (!codec.ok())
            return codec.takeError();
        decoder = std::make_unique<FfmpegDecoder>(std::move(codec).value(), 2, true);
    }
    auto picture = decoder->decode(data, length, size, tag);
    if (isPng && picture.ok() && picture->frame)
        return toPlanarRgb(std::move(picture).value());
    return picture;
}

base::Result<DecodedPicture> StillDecoder::decodeKeyFrame(const std::uint8_t* data, std::int64_t size,
                                                          std::uint64_t tag)
{
    const base::Error gate("refused_by_the_gate",
                           "A key frame carries more than one picture, parameters that differ, or too large a size.");
    const auto sets = packetParameterSets(data, static_cast<std::size_t>(size), true);
    if (!sets || sets->empty())
        return gate;
    for (const SequenceSet& set : *sets) {
        if (!sequenceSetFits(set.data, set.size))
            return gate;
    }
    {
        const base::Error unmeasured("too_large", "A key frame says no picture of a size this program shows.");
        if (size > INT_MAX)
            return unmeasured;
        std::unique_ptr<AVCodecParserContext, ParserFree> parser(av_parser_init(AV_CODEC_ID_H264));
        CodecPtr context(avcodec_alloc_context3(nullptr));
        if (!parser || !context)
            return unmeasured;
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        std::uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser.get(), context.get(), &out, &outSize, data, static_cast<int>(size), AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, 0);
        auto within = [](int value, int most) { return value >= 1 && value <= most; };
        if (!within(parser->width, mostWidth) || !within(parser->coded_width, mostWidth) ||
            !within(parser->height, mostHeight) || !within(parser->coded_height, mostHeight))
            return unmeasured;
    }
    auto codec = openDecoder(AV_CODEC_ID_H264);
    if (!codec.ok())
        return codec.takeError();
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return noMemory();
    packet->data = const_cast<std::uint8_t*>(data);
    packet->size = static_cast<int>(size);
    packet->flags = AV_PKT_FLAG_KEY;
    const int sent = avcodec_send_packet(codec->get(), packet.get());
    packet->data = nullptr;
    packet->size = 0;
    if (sent < 0)
        return base::Error("decoder", "The decoder refused a key frame: " + ffmpegText(sent));
    avcodec_send_packet(codec->get(), nullptr);
    const int received = avcodec_receive_frame(codec->get(), frame.get());
    if (received < 0)
        return base::Error("decoder", "A key frame gave no picture: " + ffmpegText(received));
    if (frame->width < 1 || frame->width > mostWidth || frame->height < 1 || frame->height > mostHeight)
        return base::Error("too_large", "A picture is larger than this program shows.");
    return DecodedPicture{std::move(frame), tag};
}

base::Result<DecodedPicture> StillDecoder::decodePacked(const std::uint8_t* data, std::size_t size, std::uint64_t tag)
{
    const auto packed = readPacked(data, size);
    if (!packed || !packed->whole())
        return base::Error("decoder", "What came is not a whole screen: a still is the whole of one.");
    FramePtr frame(av_frame_alloc());
    if (!frame)
        return noMemory();
    frame->format = AV_PIX_FMT_GBRP;
    frame->width = packed->width;
    frame->height = packed->height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return noMemory();
    const std::uint8_t* in = packed->pixels;
    for (int y = 0; y < packed->height; ++y) {
        std::uint8_t* g = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        std::uint8_t* b = frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1];
        std::uint8_t* r = frame->data[2] + static_cast<std::ptrdiff_t>(y) * frame->linesize[2];
        for (int x = 0; x < packed->width; ++x, in += 3) {
            r[x] = in[0];
            g[x] = in[1];
            b[x] = in[2];
        }
    }
    return DecodedPicture{std::move(frame), tag};
}

} // namespace zorv::engine
