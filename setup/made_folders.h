#pragma once

#include <QString>
#include <QStringList>

namespace zorv::setup {

// The folders the setup makes for itself: each one missing on the way is made with no write for
// its group or others, whatever the umask (or a default ACL of the folder above) would have
// given, so that the folder checks never refuse what the setup made; and a refused install can
// take back what it made.
class MadeFolders {
public:
    // Makes the folder and every missing one above it; false when one could not be made (what
    // was made stays listed).
    bool make(const QString& folder);

    // Whether this folder is one of those it made.
    bool madeHere(const QString& folder) const { return folders.contains(folder); }

    // Removes the folders it made that are empty, the deepest first; one that holds anything
    // stays, and so do those above it.
    void removeEmpty();

private:
    QStringList folders; // in the order made: each after those above it
};

} // namespace zorv::setup
