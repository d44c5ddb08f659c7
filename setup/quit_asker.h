#pragma once

#include "setup/quit_answer.h"

#include <QString>

#include <functional>

namespace zorv::setup {


// Asks the copy listening on the socket to close, as its quit requests expect: "quit" and a line
// feed, and one numbered answer line back within waitMs. The caller holds the setup lock and
// the quit-wanted lock while it asks.
QuitAnswer askToQuit(const QString& socket, int waitMs);

// Asks as askToQuit does, and waits for a copy that holds the program's mark while nothing
// answers on its socket: one still starting, not listening yet, or one already ending. It is
// asked again every tenth of a second until it answers or lets the mark go (then `none`: no copy
// runs), but for at most startWaitMs (then `silent`). waiting is called once when such a copy is
// first found, before the limit is judged.
QuitAnswer askRunningCopy(const QString& runtime, int answerWaitMs, int startWaitMs,
                          const std::function<void()>& waiting);

// Waits until the process has ended, up to waitMs; true when it has.
bool waitForEnd(qint64 pid, int waitMs);

} // namespace zorv::setup
