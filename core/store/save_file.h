#pragma once

#include "base/result.h"

#include <QByteArrayView>

class QString;

namespace zorv::core {

// Writes a file whole or not at all: the bytes go to a name of the save's own in the same
// folder, reach the disk, and only then take the file's place in one rename. A save that
// fails, or is cut short by a kill, leaves the file as it was. A path that is a link writes
// the file the link names.
// The Error "save_file" with the system's words for why.
enum class Readers {
    // What the program keeps of the user's (its settings, their copies, its records): the
    // user alone reads and writes it, whatever the umask, also where an earlier save had let
    // others read it.
    userAlone,
    // A file the user chose the place of: a new one gets the ordinary permissions (the
    // process's umask applies), one that is there keeps its own.
    asTheFileHad,
};
base::Result<void> saveWhole(const QString& path, QByteArrayView bytes, Readers readers = Readers::userAlone);

// The save's own name for the bytes on their way to a file: a dot, the file's name,
// ".saving-" and six letters or digits. Every file the program keeps beside its settings is
// named from the settings file's name onwards, so no kept file starts with a dot followed
// by that name; what a killed save left is told apart by this form alone.
bool isSavingNameOf(const QString& name, const QString& settingsName);

} // namespace zorv::core
