#pragma once

#include <QString>

#include <functional>

namespace zorv::ui {

// What the start does about a running setup program (answers of waitForSetup):
// 0 none runs, go on; 1 one runs, end quietly; after an update: 2 the setup program did not end
// within the limit, 3 the program was started anew, 4 this process runs with rights raised
// above its user's or the new start failed.
enum class SetupWait : int { none = 0, running = 1, tooLong = 2, startedAnew = 3, refused = 4 };

// At a normal start: whether a setup program runs. After an update: waits (polling every
// 200 ms, up to limitMs) for the setup program to end, then starts the program anew.
SetupWait waitForSetup(const QString& runtime, bool afterUpdate, int limitMs, const std::function<bool()>& startAnew,
                       const std::function<bool()>& runsRaised);

// The process runs with another user's or group's rights than the one that started it.
bool runsRaised();

// Starts this executable again, with no arguments, in a session of its own: a new copy that
// owes nothing to this process or the setup program that started it.
bool startAnew();

} // namespace zorv::ui
