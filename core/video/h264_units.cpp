#include "core/video/h264_units.h"

#include <algorithm>
#include <cstring>

namespace zorv::core {
namespace {

constexpr std::size_t mostPayload = 4096;

// Reads bits from the most significant on; reading past the end marks an error and gives 0.
class Bits {
public:
    Bits(const std::uint8_t* bytes, std::size_t length) : bytes(bytes), length(length) {}

    std::uint32_t bit()
    {
        if (position >= length * 8) {
            failed = true;
            return 0;
        }
        const std::uint32_t value = (bytes[position / 8] >> (7 - position % 8)) & 1u;
        ++position;
        return value;
    }

    std::uint64_t bits(int count)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 1) | bit();
        return value;
    }

    std::uint64_t ue()
    {
        int zeros = 0;
        while (bit() == 0) {
            if (failed)
                return 0;
            if (++zeros == 32) {
                failed = true;
                return 0;
            }
        }
        return ((std::uint64_t{1} << zeros) - 1) + bits(zeros);
    }

    std::int64_t se()
    {
        const std::uint64_t k = ue();
        return (k & 1) ? static_cast<std::int64_t>((k + 1) / 2) : -static_cast<std::int64_t>(k / 2);
    }

    bool failed = false;

private:
    const std::uint8_t* bytes;
    std::size_t length;
    std::size_t position = 0;
};

bool skipScalingList(Bits& in, int entries)
{
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < entries; ++j) {
        if (next != 0) {
            const std::int64_t delta = in.se();
            if (delta < -128 || delta > 127)
                return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

H264Params readPps(Bits in)
{
    H264Params params;
    const std::uint64_t id = in.ue();
    const std::uint64_t spsId = in.ue();
    params.id = static_cast<int>(std::min<std::uint64_t>(id, 1u << 30));
    params.spsId = static_cast<int>(std::min<std::uint64_t>(spsId, 1u << 30));
    params.valid = !in.failed && id <= 255 && spsId <= 31;
    return params;
}

H264Params readSps(Bits in)
{
    H264Params params;
    const std::uint64_t profile = in.bits(8);
    in.bits(16);
    const std::uint64_t id = in.ue();
    std::uint64_t chroma = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244) {
        chroma = in.ue();
        if (chroma == 3 && in.bit() != 0)
            return params;
        const std::uint64_t lumaDepth = in.ue();
        const std::uint64_t chromaDepth = in.ue();
        in.bit();
        if (chroma > 3 || lumaDepth > 6 || chromaDepth > 6 || lumaDepth != chromaDepth)
            return params;
        if (in.bit()) {
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                if (in.bit() && !skipScalingList(in, i < 6 ? 16 : 64))
                    return params;
            }
        }
    } else if (profile != 66 && profile != 77 && profile != 88) {
        return params;
    }
    if (in.ue() > 12)
        return params;
    const std::uint64_t pocType = in.ue();
    if (pocType == 0) {
        if (in.ue() > 12)
            return params;
    } else if (pocType == 1) {
        in.bit();
        in.se();
        in.se();
        const std::uint64_t cycle = in.ue();
        if (cycle > 255)
            return params;
        for (std::uint64_t i = 0; i < cycle; ++i)
            in.se();
    } else if (pocType != 2) {
        return params;
    }
    if (in.ue() > 16)
        return params;
    in.bit();
    const std::uint64_t widthMbs = in.ue();
    const std::uint64_t heightUnits = in.ue();
    const std::uint64_t frameMbsOnly = in.bit();
    if (in.failed || id > 31)
        return params;
    params.id = static_cast<int>(id);
    params.codedWidth = (widthMbs + 1) * 16;
    params.codedHeight = (heightUnits + 1) * 16 * (2 - frameMbsOnly);
    if (frameMbsOnly == 0)
        in.bit();
    in.bit();
    std::uint64_t left = 0, right = 0, top = 0, bottom = 0;
    if (in.bit()) {
        left = in.ue();
        right = in.ue();
        top = in.ue();
        bottom = in.ue();
    }
    if (!in.failed) {
        const std::uint64_t unitX = (chroma == 1 || chroma == 2) ? 2 : 1;
        const std::uint64_t unitY = (chroma == 1 ? 2 : 1) * (2 - frameMbsOnly);
        const std::uint64_t cropX = unitX * (left + right);
        if (cropX < params.codedWidth) {
            const std::uint64_t cropY = unitY * (top + bottom);
            if (cropY < params.codedHeight) {
                params.width = params.codedWidth - cropX;
                params.height = params.codedHeight - cropY;
            }
        }
    }
    params.valid = true;
    return params;
}

} // namespace

std::vector<H264Unit> h264Units(const std::uint8_t* bytes, std::size_t length)
{
    std::vector<H264Unit> units;
    if (bytes == nullptr)
        return units;
    // The next 00 00 01 from `from` on, found by its 01: the C library's search runs over
    // many bytes at once, and a 01 stands once in 256 bytes of coded picture.
    auto startAt = [&](std::size_t from) {
        for (std::size_t i = from + 2; i < length;) {
            const void* one = std::memchr(bytes + i, 1, length - i);
            if (one == nullptr)
                break;
            const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - bytes);
            if (bytes[at - 1] == 0 && bytes[at - 2] == 0)
                return at - 2;
            i = at + 1;
        }
        return length;
    };
    std::size_t start = startAt(0);
    while (start < length) {
        const std::size_t begin = start + 3;
        const std::size_t next = startAt(begin);
        std::size_t end = next;
        if (next < length) {
            while (end > begin && bytes[end - 1] == 0)
                --end;
        }
        if (end > begin)
            units.push_back({bytes + begin, end - begin});
        start = next;
    }
    return units;
}

H264Params h264ParameterSet(const std::uint8_t* unit, std::size_t length, bool isSps,
                            std::uint64_t maxWidth, std::uint64_t maxHeight)
{
    if (unit == nullptr || length < 2)
        return {};
    std::uint8_t payload[mostPayload];
    std::size_t size = 0;
    int zeros = 0;
    bool removed = false;
    for (std::size_t i = 1; i < length && size < mostPayload; ++i) {
        const std::uint8_t byte = unit[i];
        if (zeros >= 2 && byte == 3) {
            removed = true;
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        payload[size++] = byte;
    }
    const H264Params first = isSps ? readSps(Bits(payload, size)) : readPps(Bits(payload, size));
    if (!first.valid || !isSps || !removed)
        return first;
    const H264Params raw = readSps(Bits(unit + 1, std::min(length - 1, mostPayload)));
    if (raw.valid && (raw.codedWidth == 0 || raw.codedHeight == 0 || raw.codedWidth > maxWidth ||
                      raw.codedHeight > maxHeight))
        return {};
    return first;
}

} // namespace zorv::core
