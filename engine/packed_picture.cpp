#include "engine/packed_picture.h"

#include <algorithm>
#include <cstring>

namespace zorv::engine {
namespace {

std::uint32_t word(const std::uint8_t* at)
{
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8);
}

} // namespace

bool PackedPicture::whole() const
{
    return rects.size() == 1 && rects[0].x == 0 && rects[0].y == 0 && rects[0].width == width &&
           rects[0].height == height;
}

void noteChanged(std::vector<PackedPicture::Rect>& changed, const PackedPicture::Rect& rect)
{
    changed.push_back(rect);
    if (changed.size() <= mostChanged)
        return;
    std::int32_t left = rect.x, top = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
    for (const PackedPicture::Rect& r : changed) {
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    changed.assign(1, PackedPicture::Rect{left, top, right - left, bottom - top});
}

std::optional<PackedPicture> readPacked(const std::uint8_t* bytes, std::size_t count)
{
    if (bytes == nullptr || count < 12 || count > static_cast<std::size_t>(mostPackedBytes) ||
        std::memcmp(bytes, "ZRSC", 4) != 0)
        return std::nullopt;
    PackedPicture picture;
    picture.width = static_cast<std::int32_t>(word(bytes + 4));
    picture.height = static_cast<std::int32_t>(word(bytes + 6));
    if (picture.width < 1 || picture.width > 4096 || picture.height < 1 || picture.height > 2304)
        return std::nullopt;
    const std::uint32_t rects = word(bytes + 8);
    if (rects < 1 || rects > 4096 || word(bytes + 10) != 0)
        return std::nullopt;
    const std::size_t header = 12 + 8 * static_cast<std::size_t>(rects);
    if (count < header)
        return std::nullopt;
    picture.rects.reserve(rects);
    std::size_t sum = 0;
    for (std::uint32_t i = 0; i < rects; ++i) {
        const std::uint8_t* at = bytes + 12 + 8 * static_cast<std::size_t>(i);
        const PackedPicture::Rect rect{static_cast<std::int32_t>(word(at)), static_cast<std::int32_t>(word(at + 2)),
                                       static_cast<std::int32_t>(word(at + 4)), static_cast<std::int32_t>(word(at + 6))};
        if (rect.width == 0 || rect.height == 0 || rect.x + rect.width > picture.width ||
            rect.y + rect.height > picture.height)
            return std::nullopt;
        sum += static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) * 3;
        if (sum > count)
            return std::nullopt;
        picture.rects.push_back(rect);
    }
    if (count - header != sum)
        return std::nullopt;
    picture.pixels = bytes + header;
    picture.pixelBytes = sum;
    return picture;
}

} // namespace zorv::engine
