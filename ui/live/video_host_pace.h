#pragma once

#include "engine/scene.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace zorv::ui {

// When a wall window draws its next frame, so that it draws no more often than its pictures
// come and each picture soon after it is decoded: at most one frame per picture period of the
// fastest stream shown (and per refresh of the screen where the window is held to it), none
// while nothing new waits.
//
// A frame has a slot: the moment its first picture was ready, but no sooner than a period (less
// an eighth for the pictures' jitter) after the last frame's slot. At its slot the frame is
// drawn at once when no shown stream is decoding; otherwise it waits for the pictures being
// decoded (those that came meanwhile too), so that pictures that come together are drawn
// together, but half a period at most (mostHoldUs at most). The slots follow the pictures, not
// the frames: a frame that waited for a decode or was drawn late does not push the next one
// back. A picture of a stream that is alone is drawn at once, and so is a stream's first picture
// since its tiles came into sight again or since it went quiet (PictureRhythm::prompt), whatever
// the other streams' pace: its tiles show an old picture until it is drawn. Before the
// pictures' pace is known, a frame waits for the pictures being decoded too (mostHoldUs at most).
// Times are steady microseconds; the GUI thread wishes and decides, the render thread tells
// of the frames it draws.
class FramePace {
public:
    // A new picture waits to be drawn.
    void wish(std::int64_t nowUs);
    // When the wished frame should be asked for (at or before nowUs: at once), given the
    // pictures' rhythm; nothing when no frame is to be asked for: none is wished or nothing
    // waits to be drawn. While a frame asked for has not been drawn yet, the time it is asked
    // for again.
    std::optional<std::int64_t> due(std::int64_t nowUs, const engine::PictureRhythm& rhythm);
    // The frame is asked for now.
    void asked(std::int64_t nowUs);
    // Render thread: a frame begins to draw at nowUs. It draws every picture wished so far
    // (one whose upload has to wait is wished again by the scene).
    void drawn(std::int64_t nowUs);
    // A frame was asked for and has not been drawn yet.
    bool owed();
    // The least time from one frame's slot to the next, whatever the pictures' pace: a window
    // that draws on the GUI thread is held to its screen's refresh. 0 (the start): none.
    void holdTo(std::int64_t leastGapUs);

    // A frame asked for but not drawn within this time is asked for again.
    static constexpr std::int64_t askLapseUs = 250'000;
    // The longest a frame waits for pictures still being decoded.
    static constexpr std::int64_t mostHoldUs = 25'000;

private:
    std::mutex lock;
    std::int64_t wishedUs = -1;   // the first wish not served yet; -1: none
    std::int64_t askedUs = -1;    // the frame asked for and not drawn yet; -1: none
    std::int64_t slotUs = -1;     // the slot of the frame to ask for, as due last found it; -1: none
    std::int64_t lastSlotUs = -1; // the slot of the last frame asked for
    std::int64_t leastGapUs = 0;
};

} // namespace zorv::ui
