#include "core/rfb/pack_picture.h"

#include <algorithm>
#include <cstring>

namespace zorv::core {

namespace {

void putU16(char* at, int value)
{
    at[0] = char(value & 0xff);
    at[1] = char((value >> 8) & 0xff);
}

} // namespace

QByteArray packPicture(int width, int height, std::span<const std::uint8_t> pixels,
                       std::span<const bmc::aspeed::Rect> rects)
{
    if (width < 1 || width > packedMaxWidth || height < 1 || height > packedMaxHeight
        || rects.empty() || rects.size() > std::size_t(packedMaxRects))
        return {};
    if (std::int64_t(pixels.size()) != std::int64_t(width) * height * 3)
        return {};
    std::int64_t total = 0;
    for (const auto& r : rects) {
        if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x > width - r.width
            || r.y > height - r.height)
            return {};
        total += std::int64_t(r.width) * r.height * 3;
    }
    QByteArray out(qsizetype(packedHeadBytes + 8 * std::int64_t(rects.size()) + total),
                   Qt::Uninitialized);
    char* at = out.data();
    std::memcpy(at, "ZRSC", 4);
    putU16(at + 4, width);
    putU16(at + 6, height);
    putU16(at + 8, int(rects.size()));
    putU16(at + 10, 0);
    at += packedHeadBytes;
    for (const auto& r : rects) {
        putU16(at, r.x);
        putU16(at + 2, r.y);
        putU16(at + 4, r.width);
        putU16(at + 6, r.height);
        at += 8;
    }
    const std::size_t stride = std::size_t(width) * 3;
    for (const auto& r : rects) {
        const std::size_t rowBytes = std::size_t(r.width) * 3;
        const std::uint8_t* from = pixels.data() + std::size_t(r.y) * stride + std::size_t(r.x) * 3;
        for (int row = 0; row < r.height; ++row) {
            std::memcpy(at, from, rowBytes);
            at += rowBytes;
            from += stride;
        }
    }
    return out;
}

QByteArray packWholePicture(const bmc::aspeed::Picture& picture)
{
    const bmc::aspeed::Rect whole{0, 0, picture.width, picture.height};
    return packPicture(picture.width, picture.height, picture.pixels, std::span(&whole, 1));
}

int packedFitWidth(int width, int height, int wanted)
{
    int n = std::max(1, std::min({wanted, width, packedMaxWidth}));
    if (width < 1 || height < 1)
        return n;
    if (height > packedMaxHeight)
        n = std::max(1, std::min(n, int(std::int64_t(width) * packedMaxHeight / height)));
    while (n > 1 && (std::int64_t(height) * n + width / 2) / width > packedMaxHeight)
        --n;
    return n;
}

bmc::aspeed::Picture shrinkPicture(int width, int height, std::span<const std::uint8_t> pixels,
                                   int targetWidth)
{
    if (width < 1 || width > shrinkMaxSide || height < 1 || height > shrinkMaxSide
        || std::int64_t(width) * height > shrinkMaxPixels || targetWidth < 1 || targetWidth > width
        || std::int64_t(pixels.size()) != std::int64_t(width) * height * 3)
        return {};
    const int n = targetWidth;
    const int h = std::max(1, int((std::int64_t(height) * n + width / 2) / width));
    bmc::aspeed::Picture out;
    out.width = n;
    out.height = h;
    out.pixels.assign(std::size_t(n) * h * 3, 0);
    const std::size_t stride = std::size_t(width) * 3;
    std::vector<std::uint32_t> sums(std::size_t(n) * 3);
    std::vector<int> c0s(n), c1s(n);
    for (int j = 0; j < n; ++j) {
        c0s[j] = int(std::int64_t(j) * width / n);
        c1s[j] = std::max(c0s[j] + 1, int(std::int64_t(j + 1) * width / n));
    }
    for (int i = 0; i < h; ++i) {
        const int r0 = int(std::int64_t(i) * height / h);
        const int r1 = std::max(r0 + 1, int(std::int64_t(i + 1) * height / h));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int r = r0; r < r1; ++r) {
            const std::uint8_t* row = pixels.data() + std::size_t(r) * stride;
            for (int j = 0; j < n; ++j) {
                std::uint32_t s0 = 0, s1 = 0, s2 = 0;
                for (const std::uint8_t *p = row + std::size_t(c0s[j]) * 3,
                                        *end = row + std::size_t(c1s[j]) * 3;
                     p < end; p += 3) {
                    s0 += p[0];
                    s1 += p[1];
                    s2 += p[2];
                }
                sums[std::size_t(j) * 3] += s0;
                sums[std::size_t(j) * 3 + 1] += s1;
                sums[std::size_t(j) * 3 + 2] += s2;
            }
        }
        std::uint8_t* into = out.pixels.data() + std::size_t(i) * n * 3;
        for (int j = 0; j < n; ++j) {
            const std::uint32_t a = std::uint32_t(r1 - r0) * std::uint32_t(c1s[j] - c0s[j]);
            for (int k = 0; k < 3; ++k)
                into[std::size_t(j) * 3 + k] = std::uint8_t((sums[std::size_t(j) * 3 + k] + a / 2) / a);
        }
    }
    return out;
}

} // namespace zorv::core
