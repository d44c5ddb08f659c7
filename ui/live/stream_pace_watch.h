#pragma once

#include <cstdint>
#include <deque>

namespace zorv::ui {

// Whether a stream that sends at its own rate (a WebRTC video, which sends every picture its
// encoder makes, a still screen too) is delivering now, and how old the picture on the screen
// is when it is not. Such a stream that has sent nothing for several of its intervals has
// stopped: the picture shown is as old as the last one that came before. Once pictures come
// again it stays not live while the pictures it owed come hard on each other, until the screen
// shows one that came at the stream's pace and the engine has taken all it was handed. Each
// picture that came after the stop was due no later than one interval after the one before it
// (those lost on the way counted): a picture it owed is as old as that, not as new as its
// coming. A picture came at the stream's pace when it came no sooner after the one before it
// than half an interval for each picture that came meanwhile, itself and those lost; the first
// after a stop is never taken so, as the stop itself lies before it.
// A road that sends only what changes is not watched this way. Times are steady microseconds.
class StreamPaceWatch {
public:
    // The engine's counts of the stream the screen shows.
    struct Engine {
        std::uint32_t stream = 0;     // its number; 0: none
        std::uint64_t handed = 0;     // pictures handed to it
        std::uint64_t done = 0;       // of them decoded, dropped, refused or repeated
        std::uint64_t shown = 0;      // pictures it put on the screen
    };

    // No intervals are known, nothing came.
    void reset();
    // A picture that arrived at `arrivedUs` was handed to `stream` as its `handed`th picture
    // at `nowUs`, when the live had lost `lost` pictures on the way (a count that never falls:
    // those that came broken, or were left out waiting for a key picture, or never came). A
    // console that joins a running stream is handed the pictures since its last key picture at
    // once, as they arrived seconds before: the stream is not judged stopped by the time before
    // its first picture was handed.
    void handed(std::uint32_t stream, std::uint64_t handed, std::int64_t arrivedUs, std::int64_t nowUs,
                std::uint64_t lost = 0);
    // A picture arrived from the network at `arrivedUs` (handed on or not).
    void arrived(std::int64_t arrivedUs);
    // The rate the pictures came at over the last measured window, pictures a second: the
    // stream's interval, unless it is less than half the rate known.
    void rate(double perSecond);
    // How long the picture on the screen has stood while the stream is not delivering, in
    // milliseconds; -1 while it delivers (or nothing came yet).
    std::int64_t notLiveMs(std::int64_t nowUs, const Engine& engine);
    // How long without a picture the stream counts as stopped, in milliseconds.
    std::int64_t stopAfterMs() const;
    // How old the picture on the screen is, as the last notLiveMs found it, in milliseconds:
    // since it came, or since it was due where it came late; -1 while not known.
    std::int64_t shownAgeMs(std::int64_t nowUs) const;

private:
    // When the picture shown arrived: that of the newest picture the engine had taken when its
    // count of those shown moved.
    void follow(const Engine& engine);

    std::int64_t lastArrivalUs = 0;
    std::int64_t firstHandedUs = 0;  // the first picture was handed then; 0: none yet
    double perSecond = 0;
    bool stopped = false;        // the stream stopped and has not shown a picture since
    std::int64_t resumedUs = 0;  // the first picture after it stopped arrived then; 0: none yet
    std::uint32_t screenStream = 0;
    std::uint64_t screenShown = 0;
    std::int64_t shownArrivedUs = 0;  // the picture on the screen arrived then; 0: not known
    std::int64_t freshShownUs = 0;    // stopped: a picture at the stream's pace since is shown
    std::int64_t lastHandedUs = 0;
    std::uint64_t lostSeen = 0;        // the live's count of pictures lost, at the last handed
    std::int64_t stoppedAfterUs = 0;   // stopped: the last picture before the stop came then
    std::uint64_t cameSinceStop = 0;   // stopped: the pictures that came since, lost ones too
    // The newest pictures handed to the stream: their count, when they arrived, when they were
    // due at the latest, and whether at the stream's pace.
    struct Handed {
        std::uint64_t count = 0;
        std::int64_t arrivedUs = 0;
        std::int64_t dueUs = 0;
        bool atPace = true;
    };
    std::deque<Handed> recent;
    std::uint32_t recentStream = 0;
};

} // namespace zorv::ui
