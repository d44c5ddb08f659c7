#pragma once

#include <QString>

namespace zorv::core {

// Makes a new folder in parent named prefix and six letters or digits drawn by the system's
// random generator, with up to 16 names tried; userOnly makes it the user's alone (mode 0700).
// Gives its path, or an empty text when none could be made.
QString makeUniqueFolder(const QString& parent, const QString& prefix, bool userOnly);

// What stands in the way of a folder made with makeFolder.
enum class FolderTrouble {
    none,
    notMade,      // it, or a folder above it, could not be made, or its mode set
    notAFolder,   // a link or a file lies at its name
    anotherUsers, // a folder of another user lies at its name (userOnly)
};

// Makes the folder (and its parents) when missing; userOnly makes the folder itself the
// user's alone, an existing one included, and refuses one that is another user's.
FolderTrouble makeFolder(const QString& path, bool userOnly);

} // namespace zorv::core
