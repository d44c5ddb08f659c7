#include "core/rules/kvmd_picture_size.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>

namespace zorv::core {

namespace {

std::uint32_t bigEndian32(const unsigned char* at)
{
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8)
        | std::uint32_t(at[3]);
}

int bigEndian16(const unsigned char* at) { return (int(at[0]) << 8) | int(at[1]); }

int pngSide(std::uint32_t side) { return side >= 0x80000000u ? 2147483647 : int(side); }

bool isFrameMarker(unsigned char marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<QSize> jpegSize(const unsigned char* bytes, qsizetype length)
{
    qsizetype at = 2;
    for (int walked = 0;;) {
        if (bytes[at] != 0xFF)
            return std::nullopt;
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) {
            at += 1;
        } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            at += 2;
        } else {
            const int segment = bigEndian16(bytes + at + 2);
            if (isFrameMarker(marker))
                return QSize(bigEndian16(bytes + at + 7), bigEndian16(bytes + at + 5));
            if (segment < 2)
                return std::nullopt;
            at += segment + 2;
        }
        // Every position that is looked at keeps the 9 bytes a frame marker needs in reach.
        if (++walked >= 2000 || at + 9 > length)
            return std::nullopt;
    }
}

} // namespace

std::optional<QSize> pngSize(const QByteArray& picture)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(picture.constData());
    const qsizetype length = picture.size();
    static const unsigned char pngSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (length >= 8 && std::equal(pngSignature, pngSignature + 8, bytes)) {
        if (length >= 24 && picture.mid(12, 4) == "IHDR")
            return QSize(pngSide(bigEndian32(bytes + 16)), pngSide(bigEndian32(bytes + 20)));
        return std::nullopt;
    }
    if (length >= 11 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return jpegSize(bytes, length);
    return std::nullopt;
}

} // namespace zorv::core
