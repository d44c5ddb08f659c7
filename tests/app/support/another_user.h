#pragma once

#include <QString>

#include <sys/types.h>

// The hand of another local user in a whole-program test: the test runs as root, and that
// user's work is a child dropped to uid and gid 4242 through setpriv.
namespace another_user {

inline constexpr uid_t uid = 4242;

// Runs the shell's words as the other user; true when they all went.
bool run(const QString& words);

// Gives the file or folder that owner (and that owner's group of the same number) and that mode.
bool own(const QString& path, uid_t owner, mode_t mode);

// The path between single quotes, for the shell's words.
QString quoted(const QString& path);

} // namespace another_user
