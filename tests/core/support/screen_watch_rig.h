#pragma once

#include "core/alerts/screen_watch.h"

#include <atomic>
#include <memory>
#include <tuple>

// Drives a screen watch round by round without waiting on its timer's pace: each round
// reads the next step of a script (the steady time it sees, the machines listed, and the
// snapshots taken in after it), so what a round decides never depends on timing.
namespace zorv::test {

struct WatchStep {
    qint64 at = 0;
    QList<core::ScreenWatch::Watched> listed;
    QList<std::tuple<QString, QByteArray, bool>> seen; // machine, bytes, signal
};

// The header of a JPEG of that size with one more byte, the shade, that fakeSummary reads.
QByteArray fakeJpeg(int width, int height, unsigned char shade);
// 2304 bytes of the picture's shade; nothing for shade 0xEE.
std::optional<QByteArray> fakeSummary(const QByteArray& picture);

core::ScreenWatch::Watched watched(const QString& machine, const QString& state, int noSignal, int unchanged);

class WatchRig {
public:
    WatchRig();
    ~WatchRig();

    core::ScreenWatch::Paces paces;
    std::unique_ptr<core::ScreenWatch> watch;
    QList<core::ScreenWatch::Event> events;
    qint64 now = 0;
    int rounds = 0; // rounds that asked for the list, since the last play
    std::atomic_int summaries = 0; // pictures handed to the default summarizer

    // Builds the watch from paces (rounds every 50 ms, the rig's clocks, fakeSummary unless
    // a summarizer was given).
    void make();
    // Keeps the files in the folder and waits until the watches file was read back.
    bool keepIn(const QString& folder);
    // Plays the steps, one round each, and returns once the last one was weighed.
    bool play(const QList<WatchStep>& steps);
    // Waits until no summary or file job is running and their answers were taken in.
    bool settle();
    QDateTime wallAt(qint64 steady) const;

private:
    QList<WatchStep> script;
    bool started = false;
};

// An event as "kind alert|back lasted", for short comparisons.
QString said(const core::ScreenWatch::Event& event);
QStringList said(const QList<core::ScreenWatch::Event>& events);

} // namespace zorv::test
