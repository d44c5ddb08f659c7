#pragma once

#include <QString>

namespace zorv::core {

// What the program and its setup program (zorv-setup) leave for each other. In the user's
// runtime folder: lock files that say a setup program runs (one for any, one per process), the
// lock an installed copy of the program holds from before it looks for a setup program to its
// very end, the socket this program hears quit requests on, and the lock the setup program
// holds while it still waits for an answer. In the install folder: the lock of the one setup program at work
// on it, the install marker and the set-aside record.
// The runtime folder: XDG_RUNTIME_DIR when it is this user's own and nobody else may enter it,
// else "zorv-devozid-runtime" in the user's cache folder (made mode 0700, and taken only while
// it is that); empty when neither can be had.
QString runtimeFolder();
QString setupLockPath(const QString& runtime);
QString setupMarkPath(const QString& runtime, qint64 pid);
QString programMarkPath(const QString& runtime);
QString quitSocketPath(const QString& runtime);
QString quitWantedPath(const QString& runtime);

// How the setup program tells the copy it starts again which setup process to wait for, and how
// that copy tells the copy it starts anew that it comes after a setup program: another setup at
// work does not keep that one from starting, so no refusal leaves the user without the program.
inline constexpr char setupProcessVariable[] = "ZORV_SETUP_PROCESS";
inline constexpr char afterSetupVariable[] = "ZORV_AFTER_SETUP";

inline constexpr char setupHoldName[] = "zorv-devozid.setup-hold";
inline constexpr char setAsideRecordName[] = "zorv-devozid.update-unfinished";

// Whether a setup program runs for this user: the setup lock is held by another, and so is the
// mark of one of its processes. What cannot be told counts as running.
bool setupRunning(const QString& runtime);

// Whether another process holds the lock file (false when nobody does or it cannot be told).
bool heldByAnother(const QString& path);

} // namespace zorv::core
