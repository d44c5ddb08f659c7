#include "core/rfb/pack_picture.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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
    return packPicture(width, height, pixels, rects, QByteArray());
}

QByteArray packedTable(int width, int height, std::span<const bmc::aspeed::Rect> rects, QByteArray reuse)
{
    if (width < 1 || width > packedMaxWidth || height < 1 || height > packedMaxHeight
        || rects.empty() || rects.size() > std::size_t(packedMaxRects))
        return {};
    std::int64_t total = 0;
    for (const auto& r : rects) {
        if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x > width - r.width
            || r.y > height - r.height)
            return {};
        total += std::int64_t(r.width) * r.height * 3;
    }
    const qsizetype size = qsizetype(packedHeadBytes + 8 * std::int64_t(rects.size()) + total);
    QByteArray out;
    if (reuse.isDetached() && reuse.capacity() >= size) {
        out = std::move(reuse);
        out.resize(size);
    } else {
        out = QByteArray(size, Qt::Uninitialized);
    }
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
    return out;
}

QByteArray packPicture(int width, int height, std::span<const std::uint8_t> pixels,
                       std::span<const bmc::aspeed::Rect> rects, QByteArray reuse)
{
    if (std::int64_t(pixels.size()) != std::int64_t(width) * height * 3)
        return {};
    QByteArray out = packedTable(width, height, rects, std::move(reuse));
    if (out.isEmpty())
        return out;
    char* at = out.data() + packedHeadBytes + 8 * qsizetype(rects.size());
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

namespace {

// The source columns (or rows) [from, to) whose mean makes shrunk column (or row) j of n.
int boxFrom(int j, int size, int n)
{
    return int(std::int64_t(j) * size / n);
}

int boxTo(int j, int size, int n)
{
    return std::max(boxFrom(j, size, n) + 1, int(std::int64_t(j + 1) * size / n));
}

// The shrunk columns [first, last] whose boxes touch source columns [from, to).
std::pair<int, int> boxesTouching(int from, int to, int size, int n)
{
    int first = std::clamp(int(std::int64_t(from) * n / size) - 1, 0, n - 1);
    while (first < n - 1 && boxTo(first, size, n) <= from)
        ++first;
    int last = std::clamp(int((std::int64_t(to) * n + size - 1) / size), 0, n - 1);
    while (last > first && boxFrom(last, size, n) >= to)
        --last;
    return {first, last};
}

} // namespace

bool shrinkFits(int width, int height, std::span<const std::uint8_t> pixels, int targetWidth)
{
    return width >= 1 && width <= shrinkMaxSide && height >= 1 && height <= shrinkMaxSide
        && std::int64_t(width) * height <= shrinkMaxPixels && targetWidth >= 1 && targetWidth <= width
        && std::int64_t(pixels.size()) == std::int64_t(width) * height * 3;
}

int shrunkHeight(int width, int height, int targetWidth)
{
    return std::max(1, int((std::int64_t(height) * targetWidth + width / 2) / width));
}

bmc::aspeed::Rect shrunkRect(int width, int height, int targetWidth, const bmc::aspeed::Rect& r)
{
    if (r.width <= 0 || r.height <= 0 || width < 1 || height < 1 || targetWidth < 1)
        return {};
    const int targetHeight = shrunkHeight(width, height, targetWidth);
    const auto [x0, x1] = boxesTouching(r.x, r.x + r.width, width, targetWidth);
    const auto [y0, y1] = boxesTouching(r.y, r.y + r.height, height, targetHeight);
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void shrinkRegion(int width, int height, std::span<const std::uint8_t> pixels, int targetWidth,
                  const bmc::aspeed::Rect& region, std::uint8_t* into, std::size_t pitch)
{
    const int n = targetWidth;
    const int h = shrunkHeight(width, height, n);
    const std::size_t stride = std::size_t(width) * 3;
    std::vector<std::uint32_t> sums(std::size_t(region.width) * 3);
    std::vector<int> c0s(std::size_t(region.width)), c1s(std::size_t(region.width));
    for (int k = 0; k < region.width; ++k) {
        c0s[k] = boxFrom(region.x + k, width, n);
        c1s[k] = boxTo(region.x + k, width, n);
    }
    for (int i = region.y; i < region.y + region.height; ++i) {
        const int r0 = boxFrom(i, height, h);
        const int r1 = boxTo(i, height, h);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int r = r0; r < r1; ++r) {
            const std::uint8_t* row = pixels.data() + std::size_t(r) * stride;
            for (int k = 0; k < region.width; ++k) {
                std::uint32_t s0 = 0, s1 = 0, s2 = 0;
                for (const std::uint8_t *p = row + std::size_t(c0s[k]) * 3, *end = row + std::size_t(c1s[k]) * 3;
                     p < end; p += 3) {
                    s0 += p[0];
                    s1 += p[1];
                    s2 += p[2];
                }
                sums[std::size_t(k) * 3] += s0;
                sums[std::size_t(k) * 3 + 1] += s1;
                sums[std::size_t(k) * 3 + 2] += s2;
            }
        }
        std::uint8_t* out = into + std::size_t(i - region.y) * pitch;
        for (int k = 0; k < region.width; ++k) {
            const std::uint32_t a = std::uint32_t(r1 - r0) * std::uint32_t(c1s[k] - c0s[k]);
            for (int c = 0; c < 3; ++c)
                out[std::size_t(k) * 3 + c] = std::uint8_t((sums[std::size_t(k) * 3 + c] + a / 2) / a);
        }
    }
}

bmc::aspeed::Picture shrinkPicture(int width, int height, std::span<const std::uint8_t> pixels,
                                   int targetWidth)
{
    if (!shrinkFits(width, height, pixels, targetWidth))
        return {};
    bmc::aspeed::Picture out;
    out.width = targetWidth;
    out.height = shrunkHeight(width, height, targetWidth);
    out.pixels.assign(std::size_t(out.width) * out.height * 3, 0);
    shrinkRegion(width, height, pixels, targetWidth, {0, 0, out.width, out.height}, out.pixels.data(),
                 std::size_t(out.width) * 3);
    return out;
}

} // namespace zorv::core
