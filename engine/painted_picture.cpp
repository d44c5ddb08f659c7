#include "engine/painted_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Where the pixels of one axis of a scaled picture read: the two pixels of the source around
// each one's centre and the weight of the second, 0 to 256.
struct Taps {
    std::vector<int> first, second, weight;
};

Taps tapsOf(int from, int to, int begin, int end)
{
    Taps taps;
    const double step = double(from) / to;
    for (int i = begin; i < end; ++i) {
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(from - 1));
        const int low = static_cast<int>(at);
        taps.first.push_back(low);
        taps.second.push_back(std::min(low + 1, from - 1));
        taps.weight.push_back(static_cast<int>(std::lround((at - low) * 256)));
    }
    return taps;
}

// Two pixels blended, two channels at a time (0x00ff00ff), `weight` of 256 for the second.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t redBlue = (((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
    const std::uint32_t green = (((a & 0x0000ff00u) * keep + (b & 0x0000ff00u) * weight) >> 8) & 0x0000ff00u;
    return 0xff000000u | redBlue | green;
}

} // namespace

QRect scaledReach(QRect changed, QSize from, QSize to)
{
    if (changed.isEmpty() || from.isEmpty() || to.isEmpty())
        return {};
    const double kx = double(to.width()) / from.width(), ky = double(to.height()) / from.height();
    const int left = static_cast<int>(std::floor((changed.left() - 1) * kx)) - 1;
    const int top = static_cast<int>(std::floor((changed.top() - 1) * ky)) - 1;
    const int right = static_cast<int>(std::ceil((changed.right() + 2) * kx)) + 1;
    const int bottom = static_cast<int>(std::ceil((changed.bottom() + 2) * ky)) + 1;
    return QRect(QPoint(left, top), QPoint(right, bottom)) & QRect(QPoint(0, 0), to);
}

void scaleArea(const QImage& in, QImage& out, QRect area)
{
    area &= out.rect();
    if (area.isEmpty() || in.isNull())
        return;
    const Taps across = tapsOf(in.width(), out.width(), area.left(), area.right() + 1);
    const Taps down = tapsOf(in.height(), out.height(), area.top(), area.bottom() + 1);
    const int width = area.width();
    for (int y = 0; y < area.height(); ++y) {
        const auto* upper = reinterpret_cast<const std::uint32_t*>(in.constScanLine(down.first[y]));
        const auto* lower = reinterpret_cast<const std::uint32_t*>(in.constScanLine(down.second[y]));
        const auto weight = static_cast<std::uint32_t>(down.weight[y]);
        auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(area.top() + y)) + area.left();
        for (int x = 0; x < width; ++x) {
            const int a = across.first[x], b = across.second[x];
            const auto w = static_cast<std::uint32_t>(across.weight[x]);
            row[x] = blend(blend(upper[a], upper[b], w), blend(lower[a], lower[b], w), weight);
        }
    }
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

void halvePlane(const std::uint8_t* in, int inStride, int width, int height, std::uint8_t* out, int outStride)
{
    const int outWidth = width / 2;
    for (int y = 0; y < height / 2; ++y) {
        const std::uint8_t* upper = in + static_cast<std::ptrdiff_t>(2 * y) * inStride;
        const std::uint8_t* lower = upper + inStride;
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * outStride;
        int x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time, each pair of a row summed in 16 bits: every load of a step
        // comes before its store, so that a plane halved into itself reads what it wrote never.
        const __m128i low = _mm_set1_epi16(0x00ff), two = _mm_set1_epi16(2);
        const auto pairs = [&](const std::uint8_t* at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_add_epi16(_mm_and_si128(bytes, low), _mm_srli_epi16(bytes, 8));
        };
        for (; x + 16 <= outWidth; x += 16) {
            const __m128i left = _mm_add_epi16(pairs(upper + 2 * x), pairs(lower + 2 * x));
            const __m128i right = _mm_add_epi16(pairs(upper + 2 * x + 16), pairs(lower + 2 * x + 16));
            const __m128i means = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(left, two), 2),
                                                   _mm_srli_epi16(_mm_add_epi16(right, two), 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), means);
        }
#endif
        for (; x < outWidth; ++x)
            row[x] = static_cast<std::uint8_t>((upper[2 * x] + upper[2 * x + 1] + lower[2 * x] + lower[2 * x + 1] + 2) >> 2);
    }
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
    // A 4:2:0 picture at least twice as large as it is shown is halved, by whole 2 × 2 means,
    // while it stays as large, its planes' sides even: the scaler's pass over every row of a
    // large picture costs several times the halving.
    const std::uint8_t* planes[4] = {frame.data[0], frame.data[1], frame.data[2], nullptr};
    int strides[4] = {frame.linesize[0], frame.linesize[1], frame.linesize[2], 0};
    int width = frame.width, height = frame.height;
    while (format == AV_PIX_FMT_YUV420P && width % 4 == 0 && height % 4 == 0 && width / 2 >= size.width() &&
           height / 2 >= size.height()) {
        for (int i = 0; i < 3; ++i) {
            const int side = i == 0 ? 1 : 2;
            std::vector<std::uint8_t>& plane = halved[i];
            const int halfWidth = width / side / 2, halfHeight = height / side / 2;
            if (plane.size() < static_cast<std::size_t>(halfWidth) * static_cast<std::size_t>(halfHeight))
                plane.resize(static_cast<std::size_t>(halfWidth) * static_cast<std::size_t>(halfHeight));
            halvePlane(planes[i], strides[i], width / side, height / side, plane.data(), halfWidth);
            planes[i] = plane.data();
            strides[i] = halfWidth;
        }
        width /= 2;
        height /= 2;
    }
    // A picture made smaller is averaged over the area each pixel covers (the scaler's "area"
    // filter, half the cost of its bilinear one, which blurs a downscaled edge over two pixels);
    // along an axis made larger it is the bilinear blend.
    const bool sameNow = size.width() == width && size.height() == height;
    context = sws_getCachedContext(context, width, height, format, size.width(), size.height(), AV_PIX_FMT_BGRA,
                                   sameNow ? SWS_POINT : SWS_AREA, nullptr, nullptr, nullptr);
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
    if (sws_scale(context, planes, strides, 0, height, out, outStrides) <= 0)
        return {};
    return image;
}

} // namespace zorv::engine
