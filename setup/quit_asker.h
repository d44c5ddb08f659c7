#pragma once

#include <QString>

namespace zorv::setup {

// What a running copy answered the request to close.
struct QuitAnswer {
    enum Kind { none, agreed, refused, tooLate, silent };
    Kind kind = none; // none: no copy listens, so none runs
    QString sentence;
    qint64 pid = 0; // the copy that agreed
};

// Asks the copy listening on the socket to close, as its quit requests expect: "quit" and a line
// feed, and one numbered answer line back within waitMs. The caller holds the setup lock and
// the quit-wanted lock while it asks.
QuitAnswer askToQuit(const QString& socket, int waitMs);

// Waits until the process has ended, up to waitMs; true when it has.
bool waitForEnd(qint64 pid, int waitMs);

} // namespace zorv::setup
