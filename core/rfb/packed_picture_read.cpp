#include "core/rfb/packed_picture_read.h"

#include "base/error.h"
#include "core/rfb/pack_picture.h"

#include <cstring>

namespace zorv::core {

namespace {

int u16At(const char* at)
{
    return int(std::uint8_t(at[0])) | (int(std::uint8_t(at[1])) << 8);
}

base::Error notPacked()
{
    return base::Error("decoder", "What came is not a packed screen picture.");
}

} // namespace

std::optional<PackedLayout> packedLayout(QByteArrayView packed)
{
    const qsizetype size = packed.size();
    if (size < packedHeadBytes || size > packedMaxBytes)
        return std::nullopt;
    const char* at = packed.data();
    if (std::memcmp(at, "ZRSC", 4) != 0)
        return std::nullopt;
    PackedLayout layout;
    layout.width = u16At(at + 4);
    layout.height = u16At(at + 6);
    const int count = u16At(at + 8);
    if (layout.width < 1 || layout.width > packedMaxWidth || layout.height < 1
        || layout.height > packedMaxHeight || count < 1 || count > packedMaxRects
        || u16At(at + 10) != 0)
        return std::nullopt;
    if (size < packedHeadBytes + 8 * qsizetype(count))
        return std::nullopt;
    std::int64_t total = packedHeadBytes + 8 * std::int64_t(count);
    layout.rects.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const char* r = at + packedHeadBytes + 8 * i;
        const bmc::aspeed::Rect rect{u16At(r), u16At(r + 2), u16At(r + 4), u16At(r + 6)};
        if (rect.width < 1 || rect.height < 1 || rect.x + rect.width > layout.width
            || rect.y + rect.height > layout.height)
            return std::nullopt;
        total += std::int64_t(rect.width) * rect.height * 3;
        if (total > size)
            return std::nullopt;
        layout.rects.push_back(rect);
    }
    if (total != size)
        return std::nullopt;
    layout.whole = count == 1 && layout.rects[0]
        == bmc::aspeed::Rect{0, 0, layout.width, layout.height};
    return layout;
}

std::optional<base::Error> paintPackedPicture(QByteArrayView packed, bmc::aspeed::Picture& kept,
                                              bool still)
{
    auto layout = packedLayout(packed);
    if (!layout)
        return notPacked();
    if (still && !layout->whole)
        return base::Error("decoder", "What came is not a whole screen: a still is the whole of one.");
    if (!layout->whole && (layout->width != kept.width || layout->height != kept.height))
        return base::Error("decoder", "What came changes a screen of another size.");
    if (layout->whole) {
        kept.width = layout->width;
        kept.height = layout->height;
        kept.pixels.resize(std::size_t(kept.width) * kept.height * 3);
    }
    const std::size_t stride = std::size_t(kept.width) * 3;
    const char* from = packed.data() + packedHeadBytes + 8 * qsizetype(layout->rects.size());
    for (const auto& r : layout->rects) {
        const std::size_t rowBytes = std::size_t(r.width) * 3;
        std::uint8_t* into = kept.pixels.data() + std::size_t(r.y) * stride + std::size_t(r.x) * 3;
        for (int row = 0; row < r.height; ++row) {
            std::memcpy(into, from, rowBytes);
            from += rowBytes;
            into += stride;
        }
    }
    return std::nullopt;
}

} // namespace zorv::core
