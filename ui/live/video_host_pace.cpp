#include "ui/live/video_host_pace.h"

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
    slotUs = -1;
    if (wishedUs < 0)
        return std::nullopt;
    if (rhythm.waiting == 0) {
        // Drawn meanwhile, or of a stream no tile shows.
        wishedUs = -1;
        return std::nullopt;
    }
    // A frame asked for and not drawn (lost on its way: the window was hidden as it was
    // asked, or the render loop let it go) is asked for again once the lapse is over.
    if (askedUs >= 0 && nowUs - askedUs < askLapseUs)
        return askedUs + askLapseUs;
    const std::int64_t period = rhythm.periodUs;
    slotUs = wishedUs;
    if (leastGapUs > 0 && lastSlotUs >= 0)
        slotUs = std::max(slotUs, lastSlotUs + leastGapUs);
    // A stream's first picture since its tiles came into sight again, or since it went quiet,
    // is drawn at once: those tiles show an old picture until it is.
    if (rhythm.prompt > 0)
        return slotUs;
    if (period > 0 && lastSlotUs >= 0)
        slotUs = std::max(slotUs, lastSlotUs + period - period / 8);
    if (rhythm.decoding == 0)
        return slotUs;
    // Streams that begin together are drawn together too, before their pace is known.
    return slotUs + (period > 0 ? std::min(period / 2, mostHoldUs) : mostHoldUs);
}

void FramePace::asked(std::int64_t nowUs)
{
    std::lock_guard guard(lock);
    askedUs = nowUs;
    // A frame asked for before its slot (a fault, a stream that is not urgent) takes the
    // slot of its time.
    lastSlotUs = slotUs >= 0 ? std::min(slotUs, nowUs) : nowUs;
    slotUs = -1;
}

void FramePace::holdTo(std::int64_t gapUs)
{
    std::lock_guard guard(lock);
    leastGapUs = std::max<std::int64_t>(gapUs, 0);
}

bool FramePace::owed()
{
    std::lock_guard guard(lock);
    return askedUs >= 0;
}

void FramePace::drawn(std::int64_t)
{
    std::lock_guard guard(lock);
    askedUs = -1;
    wishedUs = -1;
}

} // namespace zorv::ui
