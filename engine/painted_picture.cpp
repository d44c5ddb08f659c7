#include "engine/painted_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorv::engine {
namespace {

// Rows start 64 bytes apart at least, so that the scaler writes them with its widest steps.
constexpr int rowAlign = 64;

} // namespace

QImage alignedImage(int width, int height)
{
    const qsizetype stride = (static_cast<qsizetype>(width) * 4 + rowAlign - 1) / rowAlign * rowAlign;
    void* bytes = std::aligned_alloc(rowAlign, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    if (bytes == nullptr)
        return {};
    return QImage(static_cast<uchar*>(bytes), width, height, stride, QImage::Format_RGB32, [](void* at) { std::free(at); },
                  bytes);
}

namespace {

// The colour space the frame's YUV is in, as the tiles' programs read it: BT.709 where the
// frame says so or says nothing above standard definition, else BT.601.
int colourSpaceOf(const AVFrame& frame, bool fullFormat)
{
    const bool says601 = frame.colorspace == AVCOL_SPC_BT470BG || frame.colorspace == AVCOL_SPC_SMPTE170M;
    const bool bt709 = frame.colorspace == AVCOL_SPC_BT709 || (!says601 && frame.height > 576 && !fullFormat);
    return bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

} // namespace

QSize fittedSize(int width, int height, int boxWidth, int boxHeight)
{
    if (width < 1 || height < 1 || boxWidth < 1 || boxHeight < 1)
        return {};
    const double scale = std::min(double(boxWidth) / width, double(boxHeight) / height);
    const int w = std::min(static_cast<int>(std::round(width * scale)), boxWidth);
    const int h = std::min(static_cast<int>(std::round(height * scale)), boxHeight);
    return w < 1 || h < 1 ? QSize() : QSize(w, h);
}

PictureScaler::~PictureScaler()
{
    if (context != nullptr)
        sws_freeContext(context);
}

QImage PictureScaler::convert(const AVFrame& frame, int boxWidth, int boxHeight)
{
    if (frame.width < 1 || frame.height < 1)
        return {};
    QSize size = fittedSize(frame.width, frame.height, boxWidth, boxHeight);
    if (size.isEmpty())
        size = QSize(frame.width, frame.height);
    auto format = static_cast<AVPixelFormat>(frame.format);
    // The old full-range names are read as their plain formats at full range.
    bool fullFormat = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: format = AV_PIX_FMT_YUV420P; break;
    case AV_PIX_FMT_YUVJ422P: format = AV_PIX_FMT_YUV422P; break;
    case AV_PIX_FMT_YUVJ444P: format = AV_PIX_FMT_YUV444P; break;
    case AV_PIX_FMT_YUVJ440P: format = AV_PIX_FMT_YUV440P; break;
    default: fullFormat = false; break;
    }
    const bool sameSize = size.width() == frame.width && size.height() == frame.height;
    context = sws_getCachedContext(context, frame.width, frame.height, format, size.width(), size.height(),
                                   AV_PIX_FMT_BGRA, sameSize ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context == nullptr)
        return {};
    const bool full = fullFormat || frame.color_range == AVCOL_RANGE_JPEG;
    const int* table = sws_getCoefficients(colourSpaceOf(frame, fullFormat));
    if (table != nullptr)
        sws_setColorspaceDetails(context, table, full ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
    QImage image = alignedImage(size.width(), size.height());
    if (image.isNull())
        return {};
    uint8_t* const out[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(context, frame.data, frame.linesize, 0, frame.height, out, outStrides) <= 0)
        return {};
    return image;
}

} // namespace zorv::engine
