#include "engine/still_decoder.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <vector>

namespace zorv::engine {
namespace {

// A component of depth d brought to 8 bits.
int toEight(int value, int depth)
{
    if (depth < 8)
        return value * 255 / ((1 << depth) - 1);
    return value >> (depth - 8);
}

} // namespace

base::Result<DecodedPicture> toPlanarRgb(DecodedPicture picture)
{
    const base::Error refused("decoder", "A picture came in a form this program does not draw.");
    AVFrame* in = picture.frame.get();
    if (in == nullptr)
        return refused;
    const AVPixFmtDescriptor* form = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
    if (form == nullptr || (form->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT)) ||
        in->data[0] == nullptr)
        return refused;
    const bool palette = (form->flags & AV_PIX_FMT_FLAG_PAL) != 0;
    if (palette && in->data[1] == nullptr)
        return refused;
    const bool alpha = (form->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    const bool rgb = (form->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const int colours = form->nb_components - (alpha ? 1 : 0);
    if (!palette && !((colours == 1 && !rgb) || colours == 3) )
        return refused;
    if (!palette && colours == 3 && !rgb)
        return refused;

    FramePtr out(av_frame_alloc());
    if (!out)
        return base::Error("memory", "There is no memory for a picture.");
    out->format = AV_PIX_FMT_GBRP;
    out->width = in->width;
    out->height = in->height;
    if (av_frame_get_buffer(out.get(), 0) < 0)
        return base::Error("memory", "There is no memory for a picture.");

    const int width = in->width;
    std::vector<std::uint16_t> line[4];
    for (auto& l : line)
        l.resize(static_cast<std::size_t>(width));
    for (int y = 0; y < in->height; ++y) {
        std::uint8_t* g = out->data[0] + static_cast<std::ptrdiff_t>(y) * out->linesize[0];
        std::uint8_t* b = out->data[1] + static_cast<std::ptrdiff_t>(y) * out->linesize[1];
        std::uint8_t* r = out->data[2] + static_cast<std::ptrdiff_t>(y) * out->linesize[2];
        if (palette) {
            const std::uint8_t* indices = in->data[0] + static_cast<std::ptrdiff_t>(y) * in->linesize[0];
            const auto* entries = reinterpret_cast<const std::uint32_t*>(in->data[1]);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t argb = entries[indices[x]];
                const std::uint32_t a = argb >> 24;
                r[x] = static_cast<std::uint8_t>(((argb >> 16) & 0xff) * a / 255);
                g[x] = static_cast<std::uint8_t>(((argb >> 8) & 0xff) * a / 255);
                b[x] = static_cast<std::uint8_t>((argb & 0xff) * a / 255);
            }
            continue;
        }
        for (int c = 0; c < form->nb_components; ++c)
            av_read_image_line2(line[c].data(), const_cast<const std::uint8_t**>(in->data), in->linesize, form, 0, y,
                                c, width, 0, 2);
        const int alphaAt = form->nb_components - 1;
        for (int x = 0; x < width; ++x) {
            const int a = alpha ? toEight(line[alphaAt][x], form->comp[alphaAt].depth) : 255;
            if (colours == 1) {
                const int v = toEight(line[0][x], form->comp[0].depth) * a / 255;
                r[x] = g[x] = b[x] = static_cast<std::uint8_t>(v);
            } else {
                r[x] = static_cast<std::uint8_t>(toEight(line[0][x], form->comp[0].depth) * a / 255);
                g[x] = static_cast<std::uint8_t>(toEight(line[1][x], form->comp[1].depth) * a / 255);
                b[x] = static_cast<std::uint8_t>(toEight(line[2][x], form->comp[2].depth) * a / 255);
            }
        }
    }
    return DecodedPicture{std::move(out), picture.tag};
}

} // namespace zorv::engine
