#include "base/error.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rgb_rows.h"

#include <algorithm>
#include <cstring>

// Hextile rectangles: 16 x 16 tiles, left to right then top to bottom, one tile a step.
namespace zorv::rfb {

namespace {

enum : std::uint8_t {
    tileRaw = 1,
    backgroundSpecified = 2,
    foregroundSpecified = 4,
    anySubrects = 8,
    subrectsColoured = 16,
};

} // namespace

Client::Step Client::hextileTile(bool& progressed)
{
    const int across = (rectWidth + 15) / 16;
    const int column = hextileTile_ % across, row = hextileTile_ / across;
    const int tw = std::min(16, rectWidth - 16 * column), th = std::min(16, rectHeight - 16 * row);
    const int tx = rectX + 16 * column, ty = rectY + 16 * row;
    if (unread() < 1)
        return std::nullopt;
    const std::uint8_t* tile = unreadData();
    const std::uint8_t mask = tile[0];
    std::size_t length = 1;
    int subrects = 0;
    if (mask & tileRaw) {
        length += std::size_t(tw) * th * 4;
    } else {
        if (mask & backgroundSpecified)
            length += 4;
        if (mask & foregroundSpecified)
            length += 4;
        if (mask & anySubrects) {
            if (unread() < length + 1)
                return std::nullopt;
            subrects = tile[length];
            length += 1 + std::size_t(subrects) * ((mask & subrectsColoured) ? 6 : 2);
        }
    }
    if (unread() < length)
        return std::nullopt;
    std::int64_t painted = std::int64_t(tw) * th; // the subrectangles' pixels are added
    if (mask & tileRaw) {
        putRows32(tx, ty, tw, th, tile + 1);
    } else {
        const std::uint8_t* at = tile + 1;
        if (mask & backgroundSpecified) {
            std::memcpy(background, at, 3);
            at += 4;
        }
        if (mask & foregroundSpecified) {
            std::memcpy(foreground, at, 3);
            at += 4;
        }
        const std::size_t stride = std::size_t(width_) * 3;
        std::uint8_t* const corner = pixels_.data() + std::size_t(ty) * stride + std::size_t(tx) * 3;
        fillRgb(corner, stride, tw, th, background);
        std::int64_t area = 0;
        if (mask & anySubrects) {
            ++at;
            for (int i = 0; i < subrects; ++i) {
                const std::uint8_t* colour = foreground;
                if (mask & subrectsColoured) {
                    colour = at;
                    at += 4;
                }
                const int sx = at[0] >> 4, sy = at[0] & 15;
                const int sw = (at[1] >> 4) + 1, sh = (at[1] & 15) + 1;
                at += 2;
                if (sx + sw > tw || sy + sh > th)
                    return base::Error("protocol", "a Hextile subrectangle outside its tile");
                fillRgb(corner + std::size_t(sy) * stride + std::size_t(sx) * 3, stride, sw, sh, colour);
                area += sw * sh;
            }
        }
        if (auto refused = meter(0, 0, 0, area / 8, 0))
            return refused;
        painted += area;
    }
    consume(length);
    progressed = true;
    if (tooSlow(painted))
        return timeUp();
    if (++hextileTile_ == across * ((rectHeight + 15) / 16)) {
        markChanged(rectX, rectY, rectWidth, rectHeight);
        return finishRectangle();
    }
    return std::nullopt;
}

} // namespace zorv::rfb
