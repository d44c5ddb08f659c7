#include "base/error.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rgb_rows.h"

#include <algorithm>
#include <cstring>

// ZRLE rectangles: a length and that much of the connection's one zlib stream, inflating to
// 64 x 64 tiles of raw, solid, packed-palette and run-length pixels.
namespace zorv::rfb {

namespace {

base::Error cutShort()
{
    return base::Error("protocol", "a rectangle was cut short");
}

} // namespace

Client::Step Client::zrleLength(bool& progressed)
{
    if (unread() < 4)
        return std::nullopt;
    const std::uint8_t* p = unreadData();
    const std::uint64_t length = (std::uint64_t(p[0]) << 24) | (std::uint64_t(p[1]) << 16) | (std::uint64_t(p[2]) << 8) | p[3];
    const std::uint64_t w = std::uint64_t(rectWidth), h = std::uint64_t(rectHeight);
    const std::uint64_t bound = ((w + 63) / 64) * ((h + 63) / 64) * 64 + w * h * 4 + 4096;
    if (length > bound)
        return base::Error("limit", "a tile stream of " + std::to_string(length) + " bytes for a rectangle of "
                                        + std::to_string(w) + " by " + std::to_string(h) + ", which is more than it could hold");
    zrleLength_ = length;
    consume(4);
    progressed = true;
    messageState = 7;
    return std::nullopt;
}

Client::Step Client::zrleData(bool& progressed)
{
    if (unread() < zrleLength_)
        return std::nullopt;
    const int w = rectWidth, h = rectHeight;
    const std::size_t room = std::size_t((h + 63) / 64) * std::size_t((w + 63) / 64) * 385 + (std::size_t(w) * h + 4) * 4;
    if (auto failure = zrleStream.inflate(unreadData(), std::size_t(zrleLength_), room, boundsFor(room))) {
        if (failure->is("too_long"))
            return base::Error("limit", "a tile stream that inflates past what its rectangle can hold");
        if (failure->is("too_costly"))
            return base::Error("limit", "a tile stream that takes far more work to unpack than a server has reason to send");
        if (failure->is("too_slow"))
            return timeUp();
        if (failure->is("ended"))
            return base::Error("protocol", "a tile stream used after its end");
        return base::Error("protocol", "a tile stream that does not inflate");
    }
    const std::int64_t work = zrleStream.workTotal, blocks = zrleStream.blocksTotal;
    zrleStream.workTotal = zrleStream.blocksTotal = 0;
    if (auto refused = meter(0, 0, 0, 0, blocks, work))
        return refused;
    consume(std::size_t(zrleLength_));
    progressed = true;

    const std::uint8_t* data = zrleStream.made().data();
    const std::size_t size = zrleStream.made().size();
    std::size_t at = 0;
    std::uint8_t tile[64 * 64 * 3 + 1];
    for (int ty = 0; ty < h; ty += 64) {
        if (tooSlow(std::int64_t(w) * std::min(64, ty)))
            return timeUp();
        const int th = std::min(64, h - ty);
        for (int tx = 0; tx < w; tx += 64) {
            const int tw = std::min(64, w - tx);
            const std::size_t tilePixels = std::size_t(tw) * th;
            if (at >= size)
                return cutShort();
            const int s = data[at++];
            if (s == 0) {
                if (size - at < tilePixels * 3)
                    return cutShort();
                putRows(rectX + tx, rectY + ty, tw, th, data + at);
                at += tilePixels * 3;
                continue;
            }
            if (s == 1) {
                if (size - at < 3)
                    return cutShort();
                fillRect(rectX + tx, rectY + ty, tw, th, data + at);
                at += 3;
                continue;
            }
            if ((s >= 17 && s <= 127) || s == 129)
                return base::Error("protocol", "a ZRLE tile of a kind there is none of (" + std::to_string(s) + ")");
            const int paletteSize = s <= 16 ? s : s == 128 ? 0 : s - 128;
            if (size - at < std::size_t(paletteSize) * 3)
                return cutShort();
            const std::uint8_t* palette = data + at;
            at += std::size_t(paletteSize) * 3;
            if (s <= 16) {
                // 1, 2 or 4 bits an index, the first in a byte's highest bits.
                const int bits = s == 2 ? 1 : s <= 4 ? 2 : 4;
                const std::size_t rowBytes = (std::size_t(tw) * std::size_t(bits) + 7) / 8;
                if (size - at < rowBytes * th)
                    return cutShort();
                // The palette as words (the tile buffer has a byte to spare past its last
                // pixel), the entries past it marked.
                std::uint32_t wide[16];
                for (int i = 0; i < 16; ++i)
                    wide[i] = i < paletteSize ? rgbWord(palette + i * 3) : pastPalette;
                std::uint32_t seen = 0;
                std::uint8_t* out = tile;
                const auto put = [&](std::uint32_t word) {
                    std::memcpy(out, &word, 4);
                    out += 3;
                    seen |= word;
                };
                // Whole bytes of indices, the first in the highest bits, then the row's last
                // few from its last byte.
                const auto paint = [&]<int b>() {
                    for (int y = 0; y < th; ++y) {
                        const std::uint8_t* row = data + at + std::size_t(y) * rowBytes;
                        int x = 0;
                        for (; x + 8 / b <= tw; x += 8 / b, ++row)
                            for (int k = 8 - b; k >= 0; k -= b)
                                put(wide[(unsigned(*row) >> k) & ((1u << b) - 1)]);
                        for (int k = 8 - b; x < tw; ++x, k -= b)
                            put(wide[(unsigned(*row) >> k) & ((1u << b) - 1)]);
                    }
                };
                if (bits == 1)
                    paint.operator()<1>();
                else if (bits == 2)
                    paint.operator()<2>();
                else
                    paint.operator()<4>();
                if (seen & pastPalette)
                    return base::Error("protocol", "an index past the palette");
                at += rowBytes * th;
            } else {
                std::size_t filled = 0;
                while (filled < tilePixels) {
                    const std::uint8_t* colour;
                    bool run = true;
                    int index = 0;
                    if (s == 128) {
                        if (size - at < 3)
                            return cutShort();
                        colour = data + at;
                        at += 3;
                    } else {
                        if (size - at < 1)
                            return cutShort();
                        const std::uint8_t b = data[at++];
                        run = b & 0x80;
                        index = b & 0x7f;
                        colour = nullptr;
                    }
                    std::size_t length = 1;
                    if (run) {
                        for (;;) {
                            if (at >= size)
                                return cutShort();
                            const std::uint8_t b = data[at++];
                            length += b;
                            if (b != 255)
                                break;
                            if (length > 16000000)
                                return cutShort();
                        }
                    }
                    if (s != 128) {
                        if (index >= paletteSize)
                            return base::Error("protocol", "an index past the palette");
                        colour = palette + index * 3;
                    }
                    if (length > tilePixels - filled)
                        return base::Error("protocol", "a run past the end of its tile");
                    fillRgb(tile + filled * 3, 0, int(length), 1, colour);
                    filled += length;
                }
            }
            putRows(rectX + tx, rectY + ty, tw, th, tile);
        }
    }
    if (at != size)
        return base::Error("protocol", "a tile stream longer than its tiles");
    markChanged(rectX, rectY, w, h);
    return finishRectangle();
}

} // namespace zorv::rfb
