#pragma once

#include <QString>

#include <optional>

#include <sys/types.h>

// Another local user beside the one the program runs as, for the whole-program tests that run
// as root: its hand is a child dropped to it with setpriv.
namespace another_user {

constexpr uid_t uid = 4242;

// Runs the shell's words as the other user; true when they all went.
bool asAnother(const QString& words);
// Gives the file or folder to that owner (and the owner's group of the same number) with that mode.
bool own(const QString& path, uid_t owner, mode_t mode);
// The path in single quotes, for the shell's words.
QString quoted(const QString& path);

// A home others may enter, as many are: place/home, with ~/.cache at place/home/.cache (made by
// the caller), and place/other a folder of the other user's that anyone may write to.
struct Home {
    QString home;
    QString cache;
    QString other;
};
// Lays that home in the place (which others may enter too); linked: ~/.cache is the user's link
// to the other user's folder. Nothing when a step failed.
std::optional<Home> layHome(const QString& place, bool linked);

} // namespace another_user
