#pragma once

#include "core/updates/folder_writers.h"

#include <QString>

#include <utility>

namespace zorv::ui {

// The program's cache areas below the user's cache folder. The numbers are fixed.
enum class CacheArea : int { Downloads = 0, Helpers = 1, Installer = 2, Diagnostics = 3 };

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache): the root below which the program
// keeps its cache and refuses links.
QString cacheRoot();

// The area's folder, root + "/zorv/" + the area's name, without touching the disk. An area
// outside the four throws "The application cache area is invalid."; a root that is not
// absolute, "The application cache location is invalid.".
QString cachePathFor(const QString& root, CacheArea area);

// Opens the folder at path below root, making every missing folder of it (user access only) on
// the way: each step is opened below the one before and a link or anything but a folder below
// the root is refused. The root and the folders above it are not checked, so a home reached
// through a link serves. Answers the folder's descriptor (close-on-exec), the caller's to close;
// each failure throws a std::runtime_error with the sentence for it.
int openCacheFolder(const QString& path, const QString& root = cacheRoot());

// A cache folder as the start found it: held open on a descriptor of the folder it judged, or
// refused with why (the judgement's words), in which case nothing was made there. Files the
// program keeps in it are opened relative to the descriptor, never by their whole path.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(QString path, int descriptor) : where(std::move(path)), held(descriptor) {}
    static HeldFolder refused(QString path, QString why);
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    const QString& path() const { return where; }
    // Why the folder is not used; empty while it is held.
    const QString& why() const { return reason; }
    // The folder's descriptor (O_PATH where it was held by holdFolder: what lists the folder
    // opens it anew through it); -1 when it was refused.
    int descriptor() const { return held; }
    bool isHeld() const { return held >= 0; }

private:
    QString where;
    QString reason;
    int held = -1;
};

// Why the folder open at the descriptor (one opened with O_PATH serves) is no folder of this
// user's alone, empty when it is: no folder, another user's, one that others may write to (its
// mode, its access ACL as far as the mask lets it), or one whose default ACL lets others write to
// what is made in it (whatever a library makes there with its own wide mode takes those entries).
// path: the folder's name in the words.
QString whyNotTheUsersAlone(int descriptor, const QString& path,
                            const core::Accounts& accounts = core::systemAccounts());

// The folder at the path, judged its whole way (every link on it as well as where it leads), then
// opened name by name from / along the way judged, following no link and passing through
// folders it need not read: every folder missing on it is made for the user alone (0700) and
// judged as made through its descriptor, before anything is made in it, and so is the folder
// itself. Refused with why where a step fails; nothing is made in a folder the judgement refused.
// Never throws.
HeldFolder holdFolder(const QString& path, const core::Accounts& accounts = core::systemAccounts());

// The user's cache folder, held so (made where missing): the judgement that the cache's
// folders and the libraries' caches follow.
HeldFolder holdCacheRoot(const QString& root, const core::Accounts& accounts = core::systemAccounts());

// The folder at path below the root held so, a link of the user's own on the way taken as it was
// judged; refused with the root's why where the root was refused, and then nothing is made.
HeldFolder holdCacheFolder(const QString& path, const HeldFolder& root,
                           const core::Accounts& accounts = core::systemAccounts());
// The same with the root held first.
HeldFolder holdCacheFolder(const QString& path, const QString& root,
                           const core::Accounts& accounts = core::systemAccounts());

// The area's folder below the root held.
HeldFolder holdCacheFolder(CacheArea area, const HeldFolder& root);

} // namespace zorv::ui
