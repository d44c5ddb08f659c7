#pragma once

#include <QString>

#include <sys/types.h>

namespace zorv::setup {

// A folder only this user may enter, made new under a parent (mkdtemp: a name nobody could
// guess, mode 0700, never one that was there already). It is held open, and everything taken
// from it is opened through that handle without following links, so nothing another user
// plants or renames on the way into it can be read in its place. It is removed at the end only
// while the name still names that very folder.
class PrivateFolder {
public:
    // The parent: TMPDIR when it names a folder, else the system's temporary folder.
    static QString temporaryParent();
    // The name of every such folder begins so.
    static constexpr char prefix[] = "zorv-setup-unpack-";

    explicit PrivateFolder(const QString& parent);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool made() const { return handle >= 0; }
    QString path() const { return where; }
    // Its open handle: a child that works in it changes into it through this, never by name.
    int descriptor() const { return handle; }
    // Opens the regular file of that relative name (each part a folder or file of its own, no
    // link), read-only; -1 when it is not one.
    int openFile(const QString& name) const;
    // A new file in it that has no name (only the descriptor given, read and write, reaches it),
    // or -1.
    int nameless() const;
    // Removes the folder and its content now; true when it is gone.
    bool remove();

    // Removes the folders of this kind that this user's earlier setups left in the parent (a
    // setup that was killed), each only while it is a folder of this user, no link, and no live
    // setup holds it (each holds the lock of its own folder, on its handle, from its making to
    // its end); gives how many went.
    static int removeLeftovers(const QString& parent);

private:
    QString where;
    int handle = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

} // namespace zorv::setup
