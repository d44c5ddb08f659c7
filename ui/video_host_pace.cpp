#include "ui/video_host_pace.h"

#include <algorithm>

namespace zorv::ui {

void FramePace::wish(std::int64_t nowUs)
{
    std::lock_guard guard(lock);
    if (wishedUs < 0)
        wishedUs = nowUs;
}

std::optional<std::int64_t> FramePace::due(std::int64_t nowUs, const engine::PictureRhythm& rhythm)
{
    std::lock_guard guard(lock);
    if (wishedUs < 0)
        return std::nullopt;
    if (rhythm.waiting == 0) {
        // Drawn meanwhile, or of a stream no tile shows.
        wishedUs = -1;
        return std::nullopt;
    }
    if (askedUs >= 0 && nowUs - askedUs < askLapseUs)
        return std::nullopt;
    const std::int64_t period = rhythm.periodUs;
    if (period <= 0)
        return nowUs;
    std::int64_t at = rhythm.decoding > 0 ? wishedUs + std::min(period / 4, mostHoldUs) : nowUs;
    // An eighth of the period is left for the pictures' jitter.
    if (lastFrameUs >= 0)
        at = std::max(at, lastFrameUs + period - period / 8);
    return at;
}

void FramePace::asked(std::int64_t nowUs)
{
    std::lock_guard guard(lock);
    askedUs = nowUs;
}

void FramePace::drawn(std::int64_t nowUs)
{
    std::lock_guard guard(lock);
    lastFrameUs = nowUs;
    askedUs = -1;
    wishedUs = -1;
}

} // namespace zorv::ui
