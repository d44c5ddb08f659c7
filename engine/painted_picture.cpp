#include "engine/painted_picture.h"

#include "engine/band_halving.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

QImage PictureScaler::convert(const AVFrame& frame, int boxWidth, int boxHeight, BandHalving* bands)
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
    // large picture costs several times the halving. A decoder's bands halved as they came
    // are taken as they stand.
    const std::uint8_t* planes[4] = {frame.data[0], frame.data[1], frame.data[2], nullptr};
    int strides[4] = {frame.linesize[0], frame.linesize[1], frame.linesize[2], 0};
    int width = frame.width, height = frame.height;
    const int halvings = halvingsFor(format, width, height, size);
    const HalvedPlanes* ready = bands != nullptr ? bands->take(frame, halvings) : nullptr;
    if (ready != nullptr) {
        for (int i = 0; i < 3; ++i) {
            planes[i] = ready->planes[i];
            strides[i] = ready->strides[i];
        }
        width = ready->width;
        height = ready->height;
    }
    for (int step = ready != nullptr ? halvings : 0; step < halvings; ++step) {
        for (int i = 0; i < 3; ++i) {
            const int side = i == 0 ? 1 : 2;
            ScalerPlane& plane = halved[i];
            if (!plane.fit(width / side / 2, height / side / 2))
                return {};
            halvePlane(planes[i], strides[i], width / side, height / side, plane.data(), plane.stride());
            planes[i] = plane.data();
            strides[i] = plane.stride();
        }
        width /= 2;
        height /= 2;
    }
    // A halved picture, now within twice the size shown, is converted at its halved size by the
    // scaler's plain conversion and blended down (scaleArea): a third less than the scaler's own
    // filters, and as sharp this close to the size shown; so is a picture shown smaller than it
    // is but more than half its size (a console's picture fitted to its window). Any other
    // picture made smaller is averaged over the area each pixel covers (the scaler's "area"
    // filter, half the cost of its bilinear one, which blurs a downscaled edge over two pixels);
    // along an axis made larger it is the bilinear blend.
    const bool sameNow = size.width() == width && size.height() == height;
    const bool withinTwice = size.width() <= width && size.height() <= height && size.width() * 2 > width &&
                             size.height() * 2 > height;
    const bool blendDown = !sameNow && (halvings >= 1 || withinTwice);
    const QSize converted = blendDown ? QSize(width, height) : size;
    context = sws_getCachedContext(context, width, height, format, converted.width(), converted.height(),
                                   AV_PIX_FMT_BGRA, sameNow || blendDown ? SWS_POINT : SWS_AREA, nullptr, nullptr,
                                   nullptr);
    if (context == nullptr)
        return {};
    const bool full = fullFormat || frame.color_range == AVCOL_RANGE_JPEG;
    const int* table = sws_getCoefficients(colourSpaceOf(frame, fullFormat));
    if (table != nullptr)
        sws_setColorspaceDetails(context, table, full ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
    QImage image = pictures.lend(size);
    if (image.isNull())
        return {};
    if (blendDown && halvedPicture.size() != converted)
        halvedPicture = alignedImage(converted.width(), converted.height());
    QImage& target = blendDown ? halvedPicture : image;
    if (target.isNull())
        return {};
    uint8_t* const out[4] = {target.bits(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {static_cast<int>(target.bytesPerLine()), 0, 0, 0};
    if (sws_scale(context, planes, strides, 0, height, out, outStrides) <= 0)
        return {};
    if (blendDown)
        scaleArea(halvedPicture, image, image.rect());
    return image;
}

} // namespace zorv::engine
