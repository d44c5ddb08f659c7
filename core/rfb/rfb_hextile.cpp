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

// As many tiles as the bytes hold, each one step: its bytes consumed, its subrectangles'
// pixels metered and the work budget asked before the next.
Client::Step Client::hextileTile(bool& progressed)
{
    const int across = (rectWidth + 15) / 16;
    const int tiles = across * ((rectHeight + 15) / 16);
    int column = hextileTile_ % across, row = hextileTile_ / across;
    const std::size_t stride = std::size_t(width_) * 3;
    for (;;) {
        const int tw = std::min(16, rectWidth - 16 * column), th = std::min(16, rectHeight - 16 * row);
        const int tx = rectX + 16 * column, ty = rectY + 16 * row;
        const std::size_t left = unread();
        if (left < 1)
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
                if (left < length + 1)
                    return std::nullopt;
                subrects = tile[length];
                length += 1 + std::size_t(subrects) * ((mask & subrectsColoured) ? 6 : 2);
            }
        }
        if (left < length)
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
            std::uint8_t* const corner = pixels_.data() + std::size_t(ty) * stride + std::size_t(tx) * 3;
            if (tw == 16)
                fillRgb16(corner, stride, th, rgbWord(background));
            else
                fillRgb(corner, stride, tw, th, background);
            int area = 0;
            if (mask & anySubrects) {
                ++at;
                const bool coloured = mask & subrectsColoured;
                const std::uint32_t kept = rgbWord(foreground);
                for (int i = 0; i < subrects; ++i) {
                    std::uint32_t colour = kept;
                    if (coloured) {
                        std::memcpy(&colour, at, 4);
                        colour &= 0xffffffu;
                        at += 4;
                    }
                    const int sx = at[0] >> 4, sy = at[0] & 15;
                    const int sw = (at[1] >> 4) + 1, sh = (at[1] & 15) + 1;
                    at += 2;
                    if (sx + sw > tw || sy + sh > th)
                        return base::Error("protocol", "a Hextile subrectangle outside its tile");
                    std::uint8_t* const into = corner + std::size_t(sy) * stride + std::size_t(sx) * 3;
                    if (sw <= 5) {
                        fillRgbNarrow(into, stride, sw, sh, colour);
                    } else {
                        const std::uint8_t bytes[3] = {std::uint8_t(colour), std::uint8_t(colour >> 8), std::uint8_t(colour >> 16)};
                        fillRgb(into, stride, sw, sh, bytes);
                    }
                    area += sw * sh;
                }
            }
            if (area >= 8) {
                if (auto refused = meter(0, 0, 0, area / 8, 0))
                    return refused;
            }
            painted += area;
        }
        consume(length);
        progressed = true;
        if (tooSlow(painted))
            return timeUp();
        if (++hextileTile_ == tiles) {
            markChanged(rectX, rectY, rectWidth, rectHeight);
            return finishRectangle();
        }
        if (++column == across) {
            column = 0;
            ++row;
        }
    }
}

} // namespace zorv::rfb
