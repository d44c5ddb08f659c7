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
// 200 ms, up to limitMs) for the setup program to end, then starts the program anew. With the
// process of the setup program that started this copy (setupProcess above 0) only that one is
// waited for, by its mark: another setup at work does not keep the copy from coming back.
SetupWait waitForSetup(const QString& runtime, bool afterUpdate, int limitMs, const std::function<bool()>& startAnew,
                       const std::function<bool()>& runsRaised, qint64 setupProcess = 0);

// The process of the setup program that started this copy, as it said in the environment; 0
// when none did.
qint64 startingSetup();

// Why the program does not start without a folder of the user's own for the marks it shares
// with the setup program (no XDG_RUNTIME_DIR that only the user may enter, and none to be made in
// the user's cache folder).
QString noRuntimeFolderText();

// The process runs with another user's or group's rights than the one that started it.
bool runsRaised();

// Starts this executable again, with no arguments, in a session of its own: a new copy that
// owes nothing to this process or the setup program that started it, but knows that it comes
// after one.
bool startAnew();

} // namespace zorv::ui
