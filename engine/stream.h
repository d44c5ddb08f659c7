#pragma once

#include <cstdint>
#include <memory>

namespace zorv::engine {

// One coded picture handed to a stream; the stream copies the bytes, unless a packed picture
// comes with a keeper: it then holds the keeper, which keeps the bytes as they are, until it
// has read them where they lie.
struct Packet {
    const std::uint8_t* data = nullptr;
    std::int64_t size = 0;
    std::int64_t arrivedUs = 0; // steady clock; 0: not known
    bool keyFrame = false;      // H.264: the packet is a key frame
    std::shared_ptr<const void> keeper;
};

using Histogram = std::uint64_t[8];

// A stream's counters, moving averages (milliseconds) and eight-bucket histograms.
struct StreamStats {
    std::int32_t decoding = 0; // 1 card, 2 software, 0 none yet
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t handed = 0;
    std::uint64_t dropped = 0;
    std::uint64_t refused = 0;
    std::uint64_t decoded = 0;
    std::uint64_t replaced = 0;
    std::uint64_t shown = 0;
    std::uint64_t repeated = 0;
    std::uint64_t uploadedBytes = 0;
    double decodeMs = 0;
    double uploadMs = 0;
    double arrivedToShownMs = 0;
    double arrivedToShownMaxMs = 0;
    Histogram arrivedToShown = {};
    Histogram arrivalGaps = {};
    Histogram shownGaps = {};
    double shownGapMaxMs = 0;
    Histogram uneven = {};
    double waitedMs = 0;
    double readyToDrawnMs = 0;
    double drawnToShownMs = 0;
    Histogram readyToDrawn = {};
    Histogram drawnToShown = {};
};

// One live picture of a scene: coded pictures in, the newest decoded picture drawn.
// Content kinds: 0 H.264 access units, 1 JPEG or PNG stills, 3 packed change pictures.
// Every operation is called on the GUI thread.
class Stream {
public:
    struct Size {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    virtual ~Stream() = default;
    // Copies and queues the packet and wakes a decode thread; never waits for a decode.
    virtual void hand(const Packet& packet) = 0;
    // The size is not used; a priority above 0 makes the stream urgent.
    virtual void setPriority(Size size, std::int32_t priority) = 0;
    virtual void setTakingTurns(bool on) = 0;
    // Whether a key frame is wanted; the wish is cleared by asking.
    virtual bool takeKeyFrameWanted() = 0;
    virtual StreamStats stats() = 0;
};

} // namespace zorv::engine
