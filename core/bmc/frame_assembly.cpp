#include "core/bmc/frame_assembly.h"

#include <algorithm>

namespace zorv::core {

namespace {

constexpr std::size_t largestFrame = 8388608;

int readU16(const std::uint8_t* at)
{
    return at[0] | at[1] << 8;
}

base::Error garbled(const char* text)
{
    return base::Error("garbled", text);
}

} // namespace

base::Result<std::optional<Frame>> FrameAssembly::add(const std::uint8_t* body, std::size_t size)
{
    std::size_t at = std::min<std::size_t>(size, 2);
    if (!inFrame) {
        if (size - at < headSize)
            return garbled("a frame that begins with less than what says how to read it");
        const std::uint8_t* h = body + at;
        if (h[53] != 0)
            return garbled("a picture that is sent encrypted: this is not read yet");
        const std::size_t length = std::size_t(h[69]) | std::size_t(h[70]) << 8 | std::size_t(h[71]) << 16;
        if (length > largestFrame)
            return garbled("a frame longer than a screen can be");
        head.width = readU16(h + 4);
        head.height = readU16(h + 6);
        head.gridWidth = readU16(h + 13);
        head.gridHeight = readU16(h + 15);
        head.strength = h[44];
        head.chromaAsLuma = h[45] == 1;
        head.advanceStrength = h[47];
        head.subsampled = h[55] == 1;
        expected = length;
        inFrame = true;
        data.clear();
        data.reserve(length);
        at += headSize;
    }
    const std::size_t wanted = std::min(expected - data.size(), size - at);
    data.insert(data.end(), body + at, body + at + wanted);
    if (data.size() < expected)
        return std::optional<Frame>();
    inFrame = false;
    Frame frame{head, std::move(data)};
    data = {};
    return std::optional<Frame>(std::move(frame));
}

void FrameAssembly::reset()
{
    inFrame = false;
    expected = 0;
    data = {};
}

} // namespace zorv::core
