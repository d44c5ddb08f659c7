#include "base/error.h"
#include "base/result.h"
#include "core/rfb/rfb_client.h"
#include "core/rfb/rgb_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

// Tight rectangles: fill, JPEG and basic compression with the copy, palette and gradient
// filters over four zlib streams. Nothing is consumed until the whole rectangle is there.
namespace zorv::rfb {

namespace {

enum Filter { filterCopy = 0, filterPalette = 1, filterGradient = 2 };

constexpr auto pastWords = [] {
    std::array<std::uint32_t, 256> words{};
    words.fill(pastPalette);
    return words;
}();

// A compact length at p (1 to 3 bytes); false while it is incomplete.
bool compactLength(const std::uint8_t* p, std::size_t available, std::size_t& value, std::size_t& size)
{
    if (available < 1)
        return false;
    value = p[0] & 0x7f;
    size = 1;
    if (p[0] & 0x80) {
        if (available < 2)
            return false;
        value |= std::size_t(p[1] & 0x7f) << 7;
        size = 2;
        if (p[1] & 0x80) {
            if (available < 3)
                return false;
            value |= std::size_t(p[2]) << 14;
            size = 3;
        }
    }
    return true;
}

} // namespace

Client::Step Client::tightInflate(int stream, const std::uint8_t* data, std::size_t length, std::size_t size)
{
    Inflater& inflater = tightStreams[stream];
    if (auto failure = inflater.inflate(data, length, size, boundsFor(size))) {
        if (failure->is("too_long"))
            return base::Error("limit", "a Tight stream that inflates past what its rectangle can hold");
        if (failure->is("too_costly"))
            return base::Error("limit", "a Tight stream that takes far more work to unpack than a server has reason to send");
        if (failure->is("too_slow"))
            return timeUp();
        if (failure->is("ended"))
            return base::Error("protocol", "a Tight stream used after its end");
        return base::Error("protocol", "a Tight stream that does not inflate");
    }
    const std::int64_t work = inflater.workTotal, blocks = inflater.blocksTotal;
    inflater.workTotal = inflater.blocksTotal = 0;
    if (auto refused = meter(0, 0, 0, 0, blocks, work))
        return refused;
    if (inflater.made().size() < size)
        return base::Error("protocol", "a Tight stream that holds less than its rectangle");
    return std::nullopt;
}

Client::Step Client::tightRectangle(bool& progressed)
{
    const std::size_t n = unread();
    if (n == 0)
        return std::nullopt;
    const std::uint8_t* data = unreadData();
    const std::uint8_t control = data[0];
    const int w = rectWidth, h = rectHeight;
    const std::int64_t p = std::int64_t(w) * h;
    const auto resetStreams = [&] {
        for (int i = 0; i < 4; ++i)
            if (control & (1 << i))
                tightStreams[i].reset();
    };

    if (control >= 0x80 && control <= 0x8f) {
        if (n < 4)
            return std::nullopt;
        if (auto refused = meter(0, 0, 0, std::max<std::int64_t>(256, p / 8), 0))
            return refused;
        resetStreams();
        fillRect(rectX, rectY, w, h, data + 1);
        consume(4);
        progressed = true;
        markChanged(rectX, rectY, w, h);
        return finishRectangle();
    }
    if (control >= 0x90 && control <= 0x9f) {
        std::size_t length = 0, lengthSize = 0;
        if (!compactLength(data + 1, n - 1, length, lengthSize))
            return std::nullopt;
        // A JPEG of a noisy, narrow rectangle can be larger than its raw pixels (a real server
        // sent 13,443 bytes for 260 x 10), so the bound is four times the pixels' bytes.
        if (std::int64_t(length) > p * 12 + 8192)
            return base::Error("limit", "a JPEG of " + std::to_string(length) + " bytes for a rectangle of " + std::to_string(w)
                                            + " by " + std::to_string(h) + ", which is more than it could hold");
        const std::size_t total = 1 + lengthSize + length;
        if (n < total)
            return std::nullopt;
        if (!options.jpeg)
            return base::Error("protocol", "a Tight JPEG, which this program did not ask for");
        if (auto refused = meter(0, 0, 0, std::max<std::int64_t>(256, p / 8), 0))
            return refused;
        resetStreams();
        const std::size_t stride = std::size_t(width_) * 3;
        if (auto failed = options.jpeg(std::span<const std::uint8_t>(data + 1 + lengthSize, length), w, h,
                                       pixels_.data() + std::size_t(rectY) * stride + std::size_t(rectX) * 3, stride)) {
            if (failed->is("too_slow"))
                return timeUp();
            return base::Error("protocol", "a JPEG that cannot be read (" + failed->message + ")");
        }
        if (tooSlow(p))
            return timeUp();
        consume(total);
        progressed = true;
        markChanged(rectX, rectY, w, h);
        return finishRectangle();
    }
    if (control >= 0xa0)
        return base::Error("protocol", "a Tight rectangle of a kind this program does not read (method "
                                           + std::to_string(control >> 4) + ")");

    // Basic compression.
    const int stream = (control >> 4) & 3;
    std::size_t at = 1;
    int filter = filterCopy;
    if (control & 0x40) {
        if (n < at + 1)
            return std::nullopt;
        filter = data[at++];
    }
    int colours = 0;
    const std::uint8_t* palette = nullptr;
    std::size_t size = 0;
    if (filter == filterPalette) {
        if (n < at + 1)
            return std::nullopt;
        colours = data[at++] + 1;
        if (n < at + std::size_t(colours) * 3)
            return std::nullopt;
        palette = data + at;
        at += std::size_t(colours) * 3;
        size = colours > 2 ? std::size_t(p) : std::size_t(h) * std::size_t((w + 7) / 8);
    } else if (filter == filterCopy || filter == filterGradient) {
        size = std::size_t(p) * 3;
    } else {
        return base::Error("protocol", "a Tight filter there is none of (" + std::to_string(filter) + ")");
    }
    std::size_t length = size;
    if (size >= 12) {
        std::size_t lengthSize = 0;
        if (!compactLength(data + at, n - at, length, lengthSize))
            return std::nullopt;
        if (length > size + 4096)
            return base::Error("limit", "a Tight stream of " + std::to_string(length) + " bytes for " + std::to_string(size)
                                            + " bytes of pixels, which is more than it could hold");
        at += lengthSize;
    }
    if (n < at + length)
        return std::nullopt;
    if (auto refused = meter(0, 0, 0, std::max<std::int64_t>(256, filter == filterGradient ? 8 * p : p), 0))
        return refused;
    resetStreams();
    const std::uint8_t* pixelData = data + at;
    if (size >= 12) {
        if (auto failure = tightInflate(stream, data + at, length, size))
            return failure;
        pixelData = tightStreams[stream].made().data();
    }

    // Turn the pixel data into RGB.
    const std::uint8_t* rgb = pixelData;
    if (filter == filterPalette) {
        if (scratch.size() < std::size_t(p) * 3 + 1)
            scratch.resize(std::size_t(p) * 3 + 1);
        std::uint8_t* out = scratch.data();
        // The palette as words (scratch has a byte to spare past the last pixel), the entries
        // past it marked.
        std::uint32_t wide[256];
        for (int i = 0; i < colours; ++i)
            wide[i] = rgbWord(palette + i * 3);
        const int entries = colours > 2 ? 256 : 2;
        if (colours < entries)
            std::memcpy(wide + colours, pastWords.data(), std::size_t(entries - colours) * 4);
        std::uint32_t seen = 0;
        const auto put = [&](std::uint32_t word) {
            std::memcpy(out, &word, 4);
            out += 3;
            seen |= word;
        };
        if (colours > 2) {
            for (std::int64_t i = 0; i < p; ++i)
                put(wide[pixelData[i]]);
        } else {
            const std::size_t rowBytes = std::size_t((w + 7) / 8);
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* row = pixelData + std::size_t(y) * rowBytes;
                int x = 0;
                for (; x + 8 <= w; x += 8) {
                    const unsigned bits = row[x >> 3];
                    for (int k = 7; k >= 0; --k)
                        put(wide[(bits >> k) & 1]);
                }
                for (; x < w; ++x)
                    put(wide[(row[x >> 3] >> (7 - (x & 7))) & 1]);
            }
        }
        if (seen & pastPalette)
            return base::Error("protocol", "an index past the palette");
        rgb = scratch.data();
    } else if (filter == filterGradient) {
        if (scratch.size() < std::size_t(p) * 3)
            scratch.resize(std::size_t(p) * 3);
        std::uint8_t* out = scratch.data();
        const std::size_t rowBytes = std::size_t(w) * 3;
        for (int y = 0; y < h; ++y) {
            if (y % 256 == 0 && tooSlow(std::int64_t(w) * std::min(256, y)))
                return timeUp();
            const std::uint8_t* above = y ? out + std::size_t(y - 1) * rowBytes : nullptr;
            std::uint8_t* row = out + std::size_t(y) * rowBytes;
            const std::uint8_t* in = pixelData + std::size_t(y) * rowBytes;
            for (int x = 0; x < w; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const int left = x ? row[(x - 1) * 3 + k] : 0;
                    const int up = above ? above[x * 3 + k] : 0;
                    const int upLeft = above && x ? above[(x - 1) * 3 + k] : 0;
                    const int predicted = std::clamp(left + up - upLeft, 0, 255);
                    row[x * 3 + k] = std::uint8_t(predicted + in[x * 3 + k]);
                }
            }
        }
        rgb = scratch.data();
    }
    if (tooSlow(p))
        return timeUp();
    if (p > 0)
        putRows(rectX, rectY, w, h, rgb);
    consume(at + (size >= 12 ? length : size));
    progressed = true;
    markChanged(rectX, rectY, w, h);
    return finishRectangle();
}

} // namespace zorv::rfb
