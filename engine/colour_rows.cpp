#include "engine/frame_view.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace zorv::engine {

ColourRows colourRowsOf(const AVFrame& frame)
{
    ColourRows rows;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    if (format == AV_PIX_FMT_GBRP) {
        rows.toRed[2] = 1;
        rows.toGreen[0] = 1;
        rows.toBlue[1] = 1;
        return rows;
    }
    const bool fullFormat = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
                            format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P;
    const bool full = frame.color_range == AVCOL_RANGE_JPEG || fullFormat;
    const bool says601 = frame.colorspace == AVCOL_SPC_BT470BG || frame.colorspace == AVCOL_SPC_SMPTE170M;
    const bool bt709 = frame.colorspace == AVCOL_SPC_BT709 || (!says601 && frame.height > 576 && !fullFormat);
    const float rv = bt709 ? 1.5748f : 1.402f;
    const float gu = bt709 ? 0.1873f : 0.344136f;
    const float gv = bt709 ? 0.4681f : 0.714136f;
    const float bu = bt709 ? 1.8556f : 1.772f;
    const float y = full ? 1.0f : 1.1643835f;
    const float c = full ? 1.0f : 1.1383928f;
    const float o = full ? 0.0f : 0.0627451f;
    const float h = 0.5019608f;
    const float red[4] = {y, 0, rv * c, -y * o - rv * c * h};
    const float green[4] = {y, -gu * c, -gv * c, (gu * c + gv * c) * h - o * y};
    const float blue[4] = {y, bu * c, 0, -y * o - bu * c * h};
    for (int i = 0; i < 4; ++i) {
        rows.toRed[i] = red[i];
        rows.toGreen[i] = green[i];
        rows.toBlue[i] = blue[i];
    }
    return rows;
}

} // namespace zorv::engine
