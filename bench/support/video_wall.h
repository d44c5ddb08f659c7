// What the video wall benchmarks share: the CPU time they weigh (this process's own total, the
// software rasteriser's threads apart, and the X server's, against the ffmpeg yardstick's
// children), playing a clip at its rate, and the arrival-to-drawn times read from the streams'
// figures.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace benchmark {
class State;
}

namespace zorv::bench {

// The process's CPU is its own total, which counts the threads that ended as well; the live
// threads are read apart only to say where it went.
struct ThreadCpu {
    double rasteriser = 0; // seconds of the live "llvmpipe-N" threads
    double own = 0;        // seconds of the process's total less the rasteriser's, of which:
    double gui = 0;        // the GUI thread's
    double render = 0;     // Qt Quick's render threads'
    double decode = 0;     // the "zorv decode N" threads'
    double decodeFaults = 0; // the decode threads' minor page faults: pages met fresh
    double xServer = 0;    // seconds of the X server the windows draw into (DISPLAY's)
    double faults = 0;     // the whole process's minor page faults, threads gone included
    double gone = 0;       // of own, the threads no longer alive: the total less every live thread's
    // What the program's window costs counted whole: its threads, the rasteriser's among them,
    // and the X server's drawing of what it sends.
    double whole() const { return own + rasteriser + xServer; }
    ThreadCpu since(const ThreadCpu& before) const
    {
        return {rasteriser - before.rasteriser, own - before.own, gui - before.gui, render - before.render,
                decode - before.decode, decodeFaults - before.decodeFaults, xServer - before.xServer,
                faults - before.faults, gone - before.gone};
    }
};

// The process id of the X server DISPLAY names (Xvfb, Xvnc, Xorg), 0 when none is found.
qint64 displayServer();
// CPU seconds the X server DISPLAY names has used; 0 when it is not found.
double displayServerCpu();
// How the windows draw, for the benchmarks' label: "software" (Qt Quick's software renderer)
// or "opengl", and the OpenGL renderer's name, e.g. "software on llvmpipe (LLVM 15.0.6, 256 bits)".
std::string drawingLabel(const std::string& glRenderer);

// CPU seconds of this process (its total, getrusage's), with its live threads' from /proc apart.
ThreadCpu threadCpu();
// ZORV_BENCH_SECONDS, else 20.
int benchSeconds();
// CPU seconds of `ffmpeg -threads 1` decoding the H.264 file `streams` times; with a pixel
// format (e.g. "bgra"), converting every picture to it as well.
double ffmpegYardstick(const QString& h264File, int streams, const QString& pixelFormat = {});
// The same with `streams` ffmpegs at once, each reading the file at `rate` pictures a second
// (-re) as a live stream comes: a decoder woken for each picture meets caches others have
// used meanwhile, which one decoding the file in a burst does not. As long as the file plays.
double ffmpegPacedYardstick(const QString& h264File, int streams, int rate);

// One run of a clip at 30 pictures a second: its length and this process's CPU over it.
struct Played {
    double seconds = 0;
    ThreadCpu cpu;
};
// Calls give(i) for picture i of `count` when the time says it is due, then lets the last
// pictures be drawn.
Played playAt30(int count, const std::function<void(int)>& give);

// Sets own_cpu_s (and its gui_, render_, decode_ and gone_cpu_s), ffmpeg_cpu_s, own_vs_ffmpeg,
// raster_cpu_s, raster_cores, x_server_cpu_s, whole_cpu_s (the three together), whole_vs_ffmpeg
// and frames_per_s.
void countWallFigures(benchmark::State& state, const Played& played, double ffmpegCpu, int frames);

// Each newly shown frame's arrival-to-drawn time, read back out of its stream's moving average
// (weight 0.1) after every frame of the window; with it, when told, the part from the frame's
// hand-over to the render pass (its upload begun) until it was shown, read back out of that
// part's average in the same way: the rasteriser's share, the rest being the program's own.
class ShownTimes {
public:
    explicit ShownTimes(std::size_t streams)
        : shownBefore(streams, 0), averageBefore(streams, 0), rasterBefore(streams, 0), readyBefore(streams, 0)
    {
    }
    // After a frame: one stream's shown count and moving average in milliseconds, and the
    // moving average of its drawn-to-shown part (none below 0). With the moving average of its
    // decoded-to-drawn part and the time since the window's frame before this one ended, the
    // time its decoded picture waited while the render thread was still busy with that frame.
    void note(std::size_t stream, std::uint64_t shown, double averageMs, double rasterAverageMs = -1,
              double readyAverageMs = -1, double sinceLastFrameMs = -1);
    // Sets <prefix>median_us and <prefix>p99_us when any time was noted.
    void count(benchmark::State& state, const char* prefix) const;
    // The same for the program's own share (arrival to the hand-over to the render pass) and the
    // rasteriser's (hand-over to shown), of the frames whose part was noted. Where the wait for
    // the frame before was noted too, also <ownPrefix>unblocked_: the own share less the time
    // the decoded picture waited for the render thread to finish drawing the frame before (the
    // rasteriser's time too: no frame can be handed over while it draws the last one), and that
    // wait as <rasterPrefix>before_.
    void countApart(benchmark::State& state, const char* ownPrefix, const char* rasterPrefix) const;

private:
    static double unaveraged(double before, double now) { return before == 0 ? now : before + (now - before) * 10; }

    std::vector<double> milliseconds;
    std::vector<double> rasterMilliseconds; // by frame as milliseconds; below 0: not noted
    std::vector<double> blockedMilliseconds; // likewise, the wait for the frame before
    std::vector<std::uint64_t> shownBefore;
    std::vector<double> averageBefore;
    std::vector<double> rasterBefore;
    std::vector<double> readyBefore;
};

} // namespace zorv::bench
