#include "engine/painted_picture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
// each one's centre and the weight of the second, 0 to 256. `pair` names the same blend as two
// neighbours (pair and pair + 1) with `pairWeight` for the second, for reading both at once:
// at the last pixel, read alone with weight 0, it is the one before with weight 256.
struct Taps {
    std::vector<int> first, second, weight, pair;
    std::vector<std::uint64_t> pairWeight; // the weight in each of four 16-bit lanes
};

Taps tapsOf(int from, int to, int begin, int end)
{
    Taps taps;
    const std::size_t n = static_cast<std::size_t>(std::max(0, end - begin));
    taps.first.reserve(n);
    taps.second.reserve(n);
    taps.weight.reserve(n);
    taps.pair.reserve(n);
    taps.pairWeight.reserve(n);
    const double step = double(from) / to;
    for (int i = begin; i < end; ++i) {
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(from - 1));
        const int low = static_cast<int>(at);
        const int high = std::min(low + 1, from - 1);
        const int weight = static_cast<int>(std::lround((at - low) * 256));
        taps.first.push_back(low);
        taps.second.push_back(high);
        taps.weight.push_back(weight);
        const bool alone = high == low && from > 1;
        taps.pair.push_back(alone ? low - 1 : low);
        taps.pairWeight.push_back(std::uint64_t(alone ? 256 : weight) * 0x0001000100010001u);
    }
    return taps;
}

// Two pixels blended, two channels at a time (0x00ff00ff), `weight` of 256 for the second:
// each channel (a * (256 - weight) + b * weight) >> 8, the fourth byte 0xff.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t redBlue = (((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
    const std::uint32_t green = (((a & 0x0000ff00u) * keep + (b & 0x0000ff00u) * weight) >> 8) & 0x0000ff00u;
    return 0xff000000u | redBlue | green;
}

#if defined(__SSE2__)
// Each channel of the eight 16-bit lanes of a and b blended as blend() does: the products and
// their sum stay below 2^16 (255 * 256 at most), so 16-bit lanes give blend's very bytes.
inline __m128i blendLanes(__m128i a, __m128i b, __m128i weight)
{
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), weight);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, keep), _mm_mullo_epi16(b, weight)), 8);
}
#endif

// One row of the source scaled across (the first blend of every pixel).
void scaleAcross(const std::uint32_t* in, int inWidth, const Taps& across, std::uint32_t* out)
{
    const int width = static_cast<int>(across.first.size());
    int x = 0;
#if defined(__SSE2__)
    if (inWidth > 1) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
        const int* pair = across.pair.data();
        const std::uint64_t* weights = across.pairWeight.data();
        for (; x + 4 <= width; x += 4) {
            // Each pixel's two neighbours in one load, widened to 16 bits: the first's four
            // channels, then the second's.
            const __m128i q0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + pair[x])), zero);
            const __m128i q1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + pair[x + 1])), zero);
            const __m128i q2 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + pair[x + 2])), zero);
            const __m128i q3 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + pair[x + 3])), zero);
            const __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x));
            const __m128i w23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x + 2));
            const __m128i low = blendLanes(_mm_unpacklo_epi64(q0, q1), _mm_unpackhi_epi64(q0, q1), w01);
            const __m128i high = blendLanes(_mm_unpacklo_epi64(q2, q3), _mm_unpackhi_epi64(q2, q3), w23);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
        }
    }
#endif
    for (; x < width; ++x)
        out[x] = blend(in[across.first[x]], in[across.second[x]], static_cast<std::uint32_t>(across.weight[x]));
}

// Two rows scaled across blended down (the second blend), `weight` of 256 for the lower.
void blendDown(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t weight, std::uint32_t* out, int width)
{
    if (weight == 0) {
        // The upper row's own pixels, as blend gives them (each already opaque).
        std::memcpy(out, upper, static_cast<std::size_t>(width) * 4);
        return;
    }
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const __m128i lanes = _mm_set1_epi16(static_cast<short>(weight));
    for (; x + 4 <= width; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x));
        const __m128i low = blendLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), lanes);
        const __m128i high = blendLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), lanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
    }
#endif
    for (; x < width; ++x)
        out[x] = blend(upper[x], lower[x], weight);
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
    // Each source row is scaled across once, into one of two rows kept: a row written reads
    // the source rows the one above it read, or the next ones.
    std::vector<std::uint32_t> kept(static_cast<std::size_t>(width) * 2);
    std::uint32_t* rows[2] = {kept.data(), kept.data() + width};
    int held[2] = {-1, -1};
    const auto scaledRow = [&](int source, int spare) -> const std::uint32_t* {
        for (int i = 0; i < 2; ++i)
            if (held[i] == source)
                return rows[i];
        held[spare] = source;
        scaleAcross(reinterpret_cast<const std::uint32_t*>(in.constScanLine(source)), in.width(), across, rows[spare]);
        return rows[spare];
    };
    for (int y = 0; y < area.height(); ++y) {
        const int top = down.first[y], bottom = down.second[y];
        // The upper row goes where the lower one is not kept, and the lower one beside it.
        const auto weight = static_cast<std::uint32_t>(down.weight[y]);
        const std::uint32_t* upper = scaledRow(top, held[0] == bottom ? 1 : 0);
        const std::uint32_t* lower = weight == 0 ? upper : scaledRow(bottom, upper == rows[0] ? 1 : 0);
        auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(area.top() + y)) + area.left();
        blendDown(upper, lower, weight, row, width);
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
