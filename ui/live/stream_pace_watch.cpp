#include "ui/live/stream_pace_watch.h"

#include <algorithm>

namespace zorv::ui {
namespace {

// A stream that sent nothing for this many of its intervals has stopped, and never before a
// second: a busy network or machine holds a picture back for a few intervals now and then.
constexpr double stopIntervals = 8;
constexpr std::int64_t stopLeastMs = 1000;
// The interval taken before a rate was measured: 30 pictures a second.
constexpr double firstPerSecond = 30;
// How many of the newest handed pictures are remembered with their arrival.
constexpr std::size_t recentMost = 256;

} // namespace

void StreamPaceWatch::reset()
{
    *this = StreamPaceWatch{};
}

void StreamPaceWatch::arrived(std::int64_t arrivedUs)
{
    if (arrivedUs <= lastArrivalUs)
        return;
    if (stopped && resumedUs == 0 && lastArrivalUs != 0)
        resumedUs = arrivedUs;
    lastArrivalUs = arrivedUs;
}

void StreamPaceWatch::handed(std::uint32_t stream, std::uint64_t count, std::int64_t arrivedUs, std::int64_t nowUs,
                             std::uint64_t lost)
{
    if (firstHandedUs == 0)
        firstHandedUs = nowUs;
    // A picture that came at the stream's pace, not hard on the one before as those it owed
    // come when it catches up: the pictures lost since the one handed before came between.
    const std::uint64_t cameNow = 1 + (lost > lostSeen ? lost - lostSeen : 0);
    lostSeen = std::max(lostSeen, lost);
    const double intervalUs = 1e6 / (perSecond > 0 ? perSecond : firstPerSecond);
    // The first picture after a stop came after the stop, which is no pace: the next tells.
    const bool atPace = lastHandedUs == 0 ||
                        (!(stopped && cameSinceStop == 0) && double(arrivedUs - lastHandedUs) >= double(cameNow) * intervalUs / 2);
    lastHandedUs = std::max(lastHandedUs, arrivedUs);
    std::int64_t dueUs = arrivedUs;
    if (stopped) {
        // Made no later than an interval after the one before it.
        cameSinceStop += cameNow;
        dueUs = std::min<std::int64_t>(arrivedUs, stoppedAfterUs + std::int64_t(double(cameSinceStop) * intervalUs));
    }
    arrived(arrivedUs);
    if (stream != recentStream) {
        recent.clear();
        recentStream = stream;
    }
    recent.push_back({count, arrivedUs, dueUs, atPace});
    while (recent.size() > recentMost)
        recent.pop_front();
}

void StreamPaceWatch::rate(double measured)
{
    // A window that a stop began in measures the stop, not the stream's interval: one at less
    // than half the rate known does not change it.
    if (measured > 0 && !stopped && measured >= perSecond / 2)
        perSecond = measured;
}

std::int64_t StreamPaceWatch::stopAfterMs() const
{
    const double rateNow = perSecond > 0 ? perSecond : firstPerSecond;
    return std::max<std::int64_t>(stopLeastMs, static_cast<std::int64_t>(stopIntervals * 1000.0 / rateNow));
}

void StreamPaceWatch::follow(const Engine& engine)
{
    if (engine.stream == 0)
        return;
    if (engine.stream == screenStream && engine.shown == screenShown)
        return;
    const bool moved = engine.stream != screenStream || engine.shown > screenShown;
    screenStream = engine.stream;
    screenShown = engine.shown;
    if (!moved || engine.shown == 0)
        return;
    // The newest picture the engine took is the one it shows, or a little newer.
    const std::uint64_t newest = std::min(engine.done, engine.handed);
    const Handed* found = nullptr;
    if (engine.stream == recentStream) {
        for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
            if (it->count <= newest) {
                found = &*it;
                break;
            }
        }
    }
    if (!stopped) {
        shownArrivedUs = found ? found->arrivedUs : lastArrivalUs;
        return;
    }
    // Stopped: the picture shown is as old as the last one before the stop, or as one it owed
    // when it was due, while those it owed come, and is live once one that came at its pace
    // after the stop is on the screen.
    if (!found || resumedUs == 0 || found->arrivedUs < resumedUs)
        return;
    shownArrivedUs = std::max(shownArrivedUs, found->dueUs);
    if (found->atPace)
        freshShownUs = found->arrivedUs;
}

std::int64_t StreamPaceWatch::shownAgeMs(std::int64_t nowUs) const
{
    if (shownArrivedUs == 0)
        return -1;
    return std::max<std::int64_t>(0, (nowUs - shownArrivedUs) / 1000);
}

std::int64_t StreamPaceWatch::notLiveMs(std::int64_t nowUs, const Engine& engine)
{
    follow(engine);
    if (lastArrivalUs == 0)
        return -1;
    // Silent since the last picture came, or since the watch was first handed one: pictures
    // that arrived before then were not awaited here.
    const std::int64_t silentSinceUs = std::max(lastArrivalUs, firstHandedUs);
    if (!stopped && nowUs - silentSinceUs >= stopAfterMs() * 1000) {
        stopped = true;
        resumedUs = 0;
        freshShownUs = 0;
        stoppedAfterUs = lastArrivalUs;
        cameSinceStop = 0;
        // Nothing newer than the last picture that came can be on the screen.
        if (shownArrivedUs == 0 || shownArrivedUs > lastArrivalUs)
            shownArrivedUs = lastArrivalUs;
    }
    if (stopped && freshShownUs != 0 && engine.handed <= engine.done + 1) {
        stopped = false;
        shownArrivedUs = freshShownUs;
    }
    if (!stopped)
        return -1;
    return std::max<std::int64_t>(0, (nowUs - shownArrivedUs) / 1000);
}

} // namespace zorv::ui
