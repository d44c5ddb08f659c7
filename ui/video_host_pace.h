#pragma once

#include "engine/scene.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace zorv::ui {

// When a wall window draws its next frame, so that it draws no more often than its pictures
// come: at most one frame per picture period of the fastest stream shown, none while nothing
// new waits. Pictures that arrive together are drawn together: while shown streams are still
// decoding, a frame waits for them a little (a quarter of the period, 8 ms at most). A frame
// never waits longer than the fastest stream's period, and a picture of a stream that is
// alone, or the first after a pause, is drawn at once. Times are steady microseconds; the GUI
// thread wishes and decides, the render thread tells of the frames it draws.
class FramePace {
public:
    // A new picture waits to be drawn.
    void wish(std::int64_t nowUs);
    // When the wished frame should be asked for (at or before nowUs: at once), given the
    // pictures' rhythm; nothing when no frame is to be asked for: none is wished, nothing
    // waits to be drawn, or a frame asked for has not been drawn yet.
    std::optional<std::int64_t> due(std::int64_t nowUs, const engine::PictureRhythm& rhythm);
    // The frame is asked for now.
    void asked(std::int64_t nowUs);
    // Render thread: a frame begins to draw at nowUs. It draws every picture wished so far
    // (one whose upload has to wait is wished again by the scene).
    void drawn(std::int64_t nowUs);

    // A frame asked for but not drawn within this time is asked for again.
    static constexpr std::int64_t askLapseUs = 250'000;
    // The longest a frame waits for pictures still being decoded.
    static constexpr std::int64_t mostHoldUs = 8'000;

private:
    std::mutex lock;
    std::int64_t wishedUs = -1; // the first wish not served yet; -1: none
    std::int64_t askedUs = -1;  // the frame asked for and not drawn yet; -1: none
    std::int64_t lastFrameUs = -1;
};

} // namespace zorv::ui
