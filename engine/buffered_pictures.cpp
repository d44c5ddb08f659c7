#include "engine/buffered_pictures.h"

#include "engine/gl/picture_buffers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace zorv::engine {
namespace {

std::size_t alignUp(std::size_t value, std::size_t to)
{
    return (value + to - 1) / to * to;
}

// 8-bit planar YUV with its three planes in order: the forms drawn from buffers.
const AVPixFmtDescriptor* planarYuv(int format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    const std::uint64_t excluded = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                   AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA;
    if (d == nullptr || (d->flags & excluded) || d->nb_components != 3)
        return nullptr;
    for (int c = 0; c < 3; ++c) {
        if (d->comp[c].depth != 8 || d->comp[c].plane != c || d->comp[c].step != 1)
            return nullptr;
    }
    return d;
}

// FFmpeg's get_buffer2: the planes one after another in one buffer, each row and plane
// start aligned beyond what the decoder's routines and the device ask, with the rows the
// decoder writes past the picture and room behind each plane for its reads past the end.
int takeBuffer(AVCodecContext* codec, AVFrame* frame, int flags)
{
    auto* buffers = static_cast<gl::PictureBuffers*>(codec->opaque);
    const AVPixFmtDescriptor* d = planarYuv(frame->format);
    if (d == nullptr || frame->width < 1 || frame->height < 1)
        return avcodec_default_get_buffer2(codec, frame, flags);
    int width = frame->width, height = frame->height;
    int aligns[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(codec, &width, &height, aligns);
    const std::size_t luma = alignUp(static_cast<std::size_t>(width), 128);
    const std::size_t chroma = luma >> d->log2_chroma_w;
    const std::size_t chromaRows = static_cast<std::size_t>(-((-height) >> d->log2_chroma_h));
    const std::size_t room = 64;
    std::size_t offsets[3];
    offsets[0] = 0;
    offsets[1] = alignUp(luma * static_cast<std::size_t>(height) + room, gl::PictureBuffers::planeAlign);
    offsets[2] = alignUp(offsets[1] + chroma * chromaRows + room, gl::PictureBuffers::planeAlign);
    const std::size_t total = offsets[2] + chroma * chromaRows + room;
    AVBufferRef* ref = buffers->take(total);
    if (ref == nullptr)
        return avcodec_default_get_buffer2(codec, frame, flags);
    frame->buf[0] = ref;
    for (int i = 0; i < 3; ++i) {
        frame->data[i] = ref->data + offsets[i];
        frame->linesize[i] = static_cast<int>(i == 0 ? luma : chroma);
    }
    frame->extended_data = frame->data;
    return 0;
}

} // namespace

void writeIntoBuffers(AVCodecContext& codec, gl::PictureBuffers& buffers)
{
    codec.opaque = &buffers;
    codec.get_buffer2 = takeBuffer;
}

} // namespace zorv::engine
