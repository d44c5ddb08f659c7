#include "core/rfb/jpeg_pixels.h"

#include "base/error.h"

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zorv::rfb {

JpegSize baselineJpegSize(std::span<const std::uint8_t> b)
{
    const std::size_t n = b.size();
    if (n < 4 || b[0] != 0xff || b[1] != 0xd8)
        return {};
    std::size_t at = 2;
    int markers = 0;
    bool frame = false;
    int components = 0, scans = 0;
    JpegSize size;
    for (;;) {
        if (at >= n || b[at] != 0xff)
            return {};
        while (at < n && b[at] == 0xff)
            ++at;
        if (at >= n)
            return {};
        const std::uint8_t marker = b[at++];
        if (marker == 0 || ++markers > 64)
            return {};
        if (marker == 0xd9) {
            if (!frame || scans < 1)
                return {};
            for (std::size_t i = at; i < n; ++i)
                if (b[i] != 0x00 && b[i] != 0xff)
                    return {};
            return size;
        }
        if (at + 2 > n)
            return {};
        const std::size_t length = (std::size_t(b[at]) << 8) | b[at + 1];
        if (length < 2 || at + length > n)
            return {};
        const std::uint8_t* seg = b.data() + at + 2;
        const std::size_t segLength = length - 2;
        if (marker == 0xc0 || marker == 0xc1) {
            if (frame || length <= 7)
                return {};
            components = seg[5];
            if (components < 1 || components > 4 || length != std::size_t(8 + 3 * components))
                return {};
            size.height = (seg[1] << 8) | seg[2];
            size.width = (seg[3] << 8) | seg[4];
            frame = true;
        } else if (marker == 0xc4) {
            std::size_t i = 0;
            while (i < segLength) {
                const std::uint8_t classId = seg[i];
                if (classId >= 32 || (classId & 15) > 3 || segLength - i < 17)
                    return {};
                std::size_t sum = 0;
                for (int k = 1; k <= 16; ++k)
                    sum += seg[i + std::size_t(k)];
                if (segLength - i < 17 + sum)
                    return {};
                i += 17 + sum;
            }
        } else if (marker == 0xdb) {
            std::size_t i = 0;
            while (i < segLength) {
                const std::uint8_t id = seg[i];
                if (id >= 32 || (id & 15) > 3)
                    return {};
                const std::size_t table = (id >> 4) ? 129 : 65;
                if (segLength - i < table)
                    return {};
                i += table;
            }
        } else if (marker == 0xdd) {
            if (length != 4)
                return {};
        } else if (marker == 0xda) {
            if (!frame || ++scans > components || segLength < 1)
                return {};
            const int count = seg[0];
            if (count < 1 || count > components || length != std::size_t(6 + 2 * count))
                return {};
            at += length;
            // The entropy-coded data runs to the next marker that is not a stuffed zero or a restart.
            for (;;) {
                if (at + 1 >= n)
                    return {};
                if (b[at] != 0xff) {
                    // Straight to the next 0xff: the data between holds no marker.
                    const void* next = std::memchr(b.data() + at, 0xff, n - at);
                    if (!next)
                        return {};
                    at = std::size_t(static_cast<const std::uint8_t*>(next) - b.data());
                    continue;
                }
                if (b[at + 1] != 0x00 && !(b[at + 1] >= 0xd0 && b[at + 1] <= 0xd7))
                    break;
                ++at;
            }
            continue;
        } else if ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe) {
            // skipped
        } else {
            return {};
        }
        at += length;
    }
}

} // namespace zorv::rfb

namespace zorv::core {

namespace {

base::Error garbled(const char* message)
{
    return base::Error("garbled", message);
}

} // namespace

JpegPixels::JpegPixels() : handle(tjInitDecompress()) {}

JpegPixels::~JpegPixels()
{
    if (handle)
        tjDestroy(handle);
}

std::optional<base::Error> JpegPixels::decodeInto(std::span<const std::uint8_t> bytes, int width, int height,
                                                  std::uint8_t* into, std::size_t pitch)
{
    const rfb::JpegSize size = rfb::baselineJpegSize(bytes);
    if (width < 1 || height < 1 || size.width != width || size.height != height)
        return garbled("a JPEG that is not a baseline frame of its rectangle's size");
    if (!handle)
        return base::Error("no_memory", "There was no memory to decode a JPEG with");
    int headWidth = 0, headHeight = 0, subsampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &headWidth, &headHeight,
                            &subsampling, &colourSpace) != 0
        || headWidth != width || headHeight != height)
        return garbled("a JPEG that cannot be read");
    if (colourSpace != TJCS_YCbCr && colourSpace != TJCS_GRAY && colourSpace != TJCS_RGB)
        return garbled("a JPEG of a kind this program does not draw");
    const auto started = std::chrono::steady_clock::now();
    // Straight into the picture's rows, as RGB; a warning (a damaged stream) fails it too.
    if (tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), into, width, int(pitch), height,
                      TJPF_RGB, TJFLAG_STOPONWARNING) != 0)
        return garbled("a JPEG that cannot be read");
    if (std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() > 2000)
        return base::Error("too_slow", "a JPEG that took far too long to decode");
    return std::nullopt;
}

} // namespace zorv::core
