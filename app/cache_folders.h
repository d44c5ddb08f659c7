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
    // The folder's descriptor; -1 when it was refused.
    int descriptor() const { return held; }
    bool isHeld() const { return held >= 0; }

private:
    QString where;
    QString reason;
    int held = -1;
};

// The folder at path below root, judged the whole way as the downloads are (owner, mode, ACL
// entries, links): where another user may change a folder on the way, it is refused and
// nothing is made. Otherwise it is opened as openCacheFolder does (whose failures are thrown)
// and checked once more on its descriptor: this user's, and nobody else may write to it.
HeldFolder holdCacheFolder(const QString& path, const QString& root,
                           const core::Accounts& accounts = core::systemAccounts());

// The area's folder, held so.
HeldFolder holdCacheFolder(CacheArea area);

} // namespace zorv::ui
