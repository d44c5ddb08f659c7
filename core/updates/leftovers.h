#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace zorv::core {

// The setup program's temporary folders: "setup-temp-" and six letters or digits.
inline constexpr char setupTempPrefix[] = "setup-temp-";

// Removes the old leftovers of updates in a cache folder and gives how many folders went.
// The pairs taken: "update-" with one of the three package files (packageFileName), the
// setup program's copies ("zorv-setup-" with "zorv-setup"), and "setup-temp-" with an empty
// file name; any other pair removes nothing. A folder goes only when its name is the prefix
// and six letters or digits, nothing in it or on it is a link, everything in it is at least
// `days` calendar days old (local dates) at now, the user's own and writable by nobody else,
// and, but for the setup program's temporary folders, it holds exactly the one file. Nothing
// is reported; a folder left in part stays.
// With 0 days, age does not count: the caller knows that nothing uses such folders any more.
//
// Only what is the user's own goes, and nothing at all from a folder that another user may
// change or on whose way one may (judgeFolder): every folder is opened relative to the one it
// lies in without following a link, every entry looked at through that descriptor, and removed
// through it, so a folder that another hand swaps for a link once it was walked removes nothing
// outside what was walked. `walked`, when given, is called with a leftover's path between its
// walk and its removal (a test changes the folder there).
int removeLeftovers(const QString& folder, const QString& prefix, const QString& fileName, const QDateTime& now,
                    int days = 7, const std::function<void(const QString& leftover)>& walked = {});

// Removes the folder and what it holds as a leftover is removed, whatever its name and age: only
// from a folder no other user may change, and only when all of it is the user's own and plain
// (no link in it). True when it went.
bool removeOwnFolder(const QString& folder);

} // namespace zorv::core
