#pragma once

#include <QString>
#include <QStringList>

namespace zorv::setup {

// The folders the setup makes for itself: each one missing on the way is made for the user alone
// (0700), below the folder reached before it through its descriptor, and judged as made before
// anything is made in it, so that the folder checks never refuse what the setup made and no
// default ACL above gives another user write to it; and a refused install can take back what it
// made.
class MadeFolders {
public:
    // Judges the folder's way, then makes the folder and every missing one above it; why one
    // could not be made or was refused as made (what was made stays listed), empty when all is
    // there.
    QString make(const QString& folder);

    // Whether this folder is one of those it made.
    bool madeHere(const QString& folder) const { return folders.contains(folder); }

    // Removes the folders it made that are empty, the deepest first; one that holds anything
    // stays, and so do those above it.
    void removeEmpty();

private:
    QStringList folders; // in the order made: each after those above it
};

} // namespace zorv::setup
