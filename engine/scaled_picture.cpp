// A screen picture scaled as a texture is sampled linearly, in two passes: each source row
// across once, then two such rows blended down. Every pass gives the bytes of the plain blend
// (blend() below), in the widest steps the processor takes.
#include "engine/painted_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZORV_SCALE_X86 1
#endif

namespace zorv::engine {
namespace {

// Where the pixels of one axis of a scaled picture read: the two pixels of the source around
// each one's centre and the weight of the second, 0 to 256. `pair` names the same blend as two
// neighbours (pair and pair + 1) with the weight `pairWeight` for the second, so that both are
// read at once: the last pixel, read alone with weight 0, is the one before it with weight 256.
// `lanes` holds each pixel's weights as eight 16-bit lanes, 256 - weight and weight by turns
// (a blend of the pair's channels interleaved), `spread` the weight in four lanes.
struct Taps {
    std::vector<int> first, second, weight, pair;
    std::vector<std::uint64_t> spread;
    std::vector<std::uint64_t> lanes; // two words a pixel
};

Taps tapsOf(int from, int to)
{
    Taps taps;
    const auto n = static_cast<std::size_t>(to);
    taps.first.reserve(n);
    taps.second.reserve(n);
    taps.weight.reserve(n);
    taps.pair.reserve(n);
    taps.spread.reserve(n);
    taps.lanes.reserve(2 * n);
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, double(from - 1));
        const int low = static_cast<int>(at);
        const int high = std::min(low + 1, from - 1);
        const int weight = static_cast<int>(std::lround((at - low) * 256));
        taps.first.push_back(low);
        taps.second.push_back(high);
        taps.weight.push_back(weight);
        const bool alone = high == low && from > 1;
        const auto second = static_cast<std::uint64_t>(alone ? 256 : weight);
        taps.pair.push_back(alone ? low - 1 : low);
        taps.spread.push_back(second * 0x0001000100010001u);
        const std::uint64_t turns = (256 - second) | second << 16;
        taps.lanes.push_back(turns * 0x0000000100000001u);
        taps.lanes.push_back(turns * 0x0000000100000001u);
    }
    return taps;
}

// The taps of a whole axis from `from` to `to` pixels, kept on this thread for the next calls:
// a stream's pictures are scaled between the same sizes update after update, rectangle after
// rectangle, and a thread of the pool scales a few streams by turns. The caller holds what it
// is given: the other axis's taps, asked for next, may take the place they were kept in.
std::shared_ptr<const Taps> axisTaps(int from, int to)
{
    struct Kept {
        int from = 0, to = 0;
        std::shared_ptr<const Taps> taps;
    };
    thread_local std::array<Kept, 4> kept;
    thread_local std::size_t next = 0;
    for (const Kept& k : kept)
        if (k.taps && k.from == from && k.to == to)
            return k.taps;
    Kept& k = kept[next];
    next = (next + 1) % kept.size();
    k.taps = std::make_shared<const Taps>(tapsOf(from, to));
    k.from = from;
    k.to = to;
    return k.taps;
}

// The taps of the pixels begin to begin + count of an axis.
struct TapsFrom {
    const int* first;
    const int* second;
    const int* weight;
    const int* pair;
    const std::uint64_t* spread;
    const std::uint64_t* lanes;
    int count;

    TapsFrom(const Taps& taps, int begin, int count)
        : first(taps.first.data() + begin), second(taps.second.data() + begin), weight(taps.weight.data() + begin),
          pair(taps.pair.data() + begin), spread(taps.spread.data() + begin), lanes(taps.lanes.data() + 2 * begin),
          count(count)
    {
    }
};

// Two pixels blended, two channels at a time (0x00ff00ff), `weight` of 256 for the second:
// each channel (a * (256 - weight) + b * weight) >> 8, the fourth byte 0xff.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight)
{
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t redBlue = (((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * weight) >> 8) & 0x00ff00ffu;
    const std::uint32_t green = (((a & 0x0000ff00u) * keep + (b & 0x0000ff00u) * weight) >> 8) & 0x0000ff00u;
    return 0xff000000u | redBlue | green;
}

// The pixels from `x` on, one at a time.
void scaleAcrossPlain(const std::uint32_t* in, const TapsFrom& across, std::uint32_t* out, int x)
{
    const int width = across.count;
    for (; x < width; ++x)
        out[x] = blend(in[across.first[x]], in[across.second[x]], static_cast<std::uint32_t>(across.weight[x]));
}

void blendDownPlain(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t weight, std::uint32_t* out,
                    int x, int width)
{
    for (; x < width; ++x)
        out[x] = blend(upper[x], lower[x], weight);
}

#if defined(ZORV_SCALE_X86)
// Each channel of the 16-bit lanes of a and b blended as blend() does: the products and their
// sum stay below 2^16 (255 * 256 at most), so 16-bit lanes give blend's very bytes.
inline __m128i blendLanes(__m128i a, __m128i b, __m128i weight)
{
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), weight);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, keep), _mm_mullo_epi16(b, weight)), 8);
}

__attribute__((target("avx2"))) inline __m256i blendLanes(__m256i a, __m256i b, __m256i weight)
{
    const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(256), weight);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, keep), _mm256_mullo_epi16(b, weight)), 8);
}

inline __m128i pairAt(const std::uint32_t* in, int at)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at));
}

// Four pixels at a time: each one's pair in one load, widened to 16 bits (the first's four
// channels, then the second's).
void scaleAcrossSse2(const std::uint32_t* in, const TapsFrom& across, std::uint32_t* out)
{
    const int width = across.count;
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const int* pair = across.pair;
    const std::uint64_t* weights = across.spread;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i q0 = _mm_unpacklo_epi8(pairAt(in, pair[x]), zero);
        const __m128i q1 = _mm_unpacklo_epi8(pairAt(in, pair[x + 1]), zero);
        const __m128i q2 = _mm_unpacklo_epi8(pairAt(in, pair[x + 2]), zero);
        const __m128i q3 = _mm_unpacklo_epi8(pairAt(in, pair[x + 3]), zero);
        const __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x));
        const __m128i w23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x + 2));
        const __m128i low = blendLanes(_mm_unpacklo_epi64(q0, q1), _mm_unpackhi_epi64(q0, q1), w01);
        const __m128i high = blendLanes(_mm_unpacklo_epi64(q2, q3), _mm_unpackhi_epi64(q2, q3), w23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
    }
    scaleAcrossPlain(in, across, out, x);
}

// Pixels at and at + 1, one to each half: each pair's bytes interleaved into 16-bit lanes (the
// first's and the second's of each channel side by side), multiplied by their weights and
// summed in one step; each channel's blend in a 32-bit lane.
__attribute__((target("avx2"))) inline __m256i twoAcross(const std::uint32_t* in, const int* pair, const __m256i* weights,
                                                         int at)
{
    const __m256i interleave = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, //
                                                0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(pairAt(in, pair[at])), pairAt(in, pair[at + 1]), 1);
    const __m256i sums = _mm256_madd_epi16(_mm256_shuffle_epi8(both, interleave), _mm256_loadu_si256(weights + at / 2));
    return _mm256_srli_epi32(sums, 8);
}

// Eight pixels at a time, packed back into their order.
__attribute__((target("avx2"))) void scaleAcrossAvx2(const std::uint32_t* in, const TapsFrom& across, std::uint32_t* out)
{
    const int width = across.count;
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    // After the packs the halves hold pixels 0, 2, 4, 6 and 1, 3, 5, 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int* pair = across.pair;
    const auto* weights = reinterpret_cast<const __m256i*>(across.lanes);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i low = _mm256_packs_epi32(twoAcross(in, pair, weights, x), twoAcross(in, pair, weights, x + 2));
        const __m256i high = _mm256_packs_epi32(twoAcross(in, pair, weights, x + 4), twoAcross(in, pair, weights, x + 6));
        const __m256i words = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(words, opaque));
    }
    scaleAcrossPlain(in, across, out, x);
}

void blendDownSse2(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t weight, std::uint32_t* out, int width)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const __m128i lanes = _mm_set1_epi16(static_cast<short>(weight));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x));
        const __m128i low = blendLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), lanes);
        const __m128i high = blendLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), lanes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_packus_epi16(low, high), opaque));
    }
    blendDownPlain(upper, lower, weight, out, x, width);
}

// The unpacks and the pack work within each 128-bit half alike, so the pixels keep their order.
__attribute__((target("avx2"))) void blendDownAvx2(const std::uint32_t* upper, const std::uint32_t* lower,
                                                   std::uint32_t weight, std::uint32_t* out, int width)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    const __m256i lanes = _mm256_set1_epi16(static_cast<short>(weight));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + x));
        const __m256i low = blendLanes(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), lanes);
        const __m256i high = blendLanes(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_or_si256(_mm256_packus_epi16(low, high), opaque));
    }
    blendDownPlain(upper, lower, weight, out, x, width);
}
#endif

// The passes at the steps chosen; a source one pixel wide is read one pixel at a time (it has
// no pairs).
struct Passes {
    ScaleSteps steps;
    bool pairs;

    void across(const std::uint32_t* in, const TapsFrom& taps, std::uint32_t* out) const
    {
#if defined(ZORV_SCALE_X86)
        if (pairs && steps == ScaleSteps::widest)
            return scaleAcrossAvx2(in, taps, out);
        if (pairs)
            return scaleAcrossSse2(in, taps, out);
#endif
        scaleAcrossPlain(in, taps, out, 0);
    }
    void down(const std::uint32_t* upper, const std::uint32_t* lower, std::uint32_t weight, std::uint32_t* out, int width) const
    {
        if (weight == 0) {
            // The upper row's own pixels, as blend gives them (each already opaque).
            std::memcpy(out, upper, static_cast<std::size_t>(width) * 4);
            return;
        }
#if defined(ZORV_SCALE_X86)
        if (steps == ScaleSteps::widest)
            return blendDownAvx2(upper, lower, weight, out, width);
        return blendDownSse2(upper, lower, weight, out, width);
#else
        blendDownPlain(upper, lower, weight, out, 0, width);
#endif
    }
};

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

void scaleArea(const QImage& in, QImage& out, QRect area, ScaleSteps steps)
{
    area &= out.rect();
    if (area.isEmpty() || in.isNull())
        return;
#if defined(ZORV_SCALE_X86)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (!avx2)
        steps = ScaleSteps::narrow;
#endif
    const Passes passes{steps, in.width() > 1};
    const int width = area.width();
    const std::shared_ptr<const Taps> acrossTaps = axisTaps(in.width(), out.width());
    const std::shared_ptr<const Taps> downTaps = axisTaps(in.height(), out.height());
    const TapsFrom across(*acrossTaps, area.left(), width);
    const TapsFrom down(*downTaps, area.top(), area.height());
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
        passes.across(reinterpret_cast<const std::uint32_t*>(in.constScanLine(source)), across, rows[spare]);
        return rows[spare];
    };
    for (int y = 0; y < area.height(); ++y) {
        const int top = down.first[y], bottom = down.second[y];
        const auto weight = static_cast<std::uint32_t>(down.weight[y]);
        // The upper row goes where the lower one is not kept, and the lower one beside it.
        const std::uint32_t* upper = scaledRow(top, held[0] == bottom ? 1 : 0);
        const std::uint32_t* lower = weight == 0 ? upper : scaledRow(bottom, upper == rows[0] ? 1 : 0);
        auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(area.top() + y)) + area.left();
        passes.down(upper, lower, weight, row, width);
    }
}

} // namespace zorv::engine
