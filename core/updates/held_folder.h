#pragma once

#include "core/updates/folder_judgement.h"
#include "core/updates/folder_writers.h"

#include <QString>

#include <functional>
#include <utility>

namespace zorv::core {

// A folder as it was judged: held open on a descriptor of the very folder judged, or refused
// with why (the judgement's words), in which case nothing was made there. What is kept in it is
// opened relative to the descriptor, never by its whole path.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(QString path, int descriptor, QString reached = {})
        : where(std::move(path)), way(reached.isEmpty() ? where : std::move(reached)), held(descriptor)
    {
    }
    static HeldFolder refused(QString path, QString why);
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // The path it was asked for, cleaned: the name the words use.
    const QString& path() const { return where; }
    // The path as it was reached, every link on the way resolved.
    const QString& reached() const { return way; }
    // Why the folder is not used; empty while it is held.
    const QString& why() const { return reason; }
    // The folder's descriptor (O_PATH: what lists the folder opens it anew through it); -1 when
    // it was refused.
    int descriptor() const { return held; }
    bool isHeld() const { return held >= 0; }

private:
    QString where;
    QString way;
    QString reason;
    int held = -1;
};

// Why the folder open at the descriptor (one opened with O_PATH serves) is no folder of this
// user's alone, empty when it is: no folder, another user's, one that others may write to (its
// mode, its access ACL as far as the mask lets it), or one whose default ACL lets others write to
// what is made in it (whatever a library makes there with its own wide mode takes those entries).
// The ACLs are read through the folder itself, opened anew from the descriptor; one that cannot
// be read is refused in words that say so. path: the folder's name in the words.
QString whyNotTheUsersAlone(int descriptor, const QString& path, const Accounts& accounts = systemAccounts());

// What a folder made is for, which says how it is judged as made: for whatever a program or its
// libraries make there with modes of their own (a cache), judged whole (whyNotTheUsersAlone); or
// for what its maker alone puts there, each with a narrow mode of its own (the setup's folders),
// judged by the folder's owner, mode and access ACL, as what is made there takes no more from a
// default ACL than its own mode lets it.
enum class MadeFor { anything, ownFiles };

// The way a judgement found, opened name by name from / along it, following no link and passing
// through folders it need not read: every folder missing on it is made for the user alone
// (0700) and judged as made through its descriptor (whyNotTheUsersAlone) before anything is made
// in it (as `use` says); `made` hears the path of each one made. The folder reached itself is not judged further
// when it was there already. shown: the folder's name in the words.
HeldFolder reachJudgedFolder(const QString& shown, const FolderJudgement& judged, MadeFor use = MadeFor::anything,
                             const std::function<void(const QString&)>& made = {},
                             const Accounts& accounts = systemAccounts());

// The folder at the path, judged its whole way (every link on it as well as where it leads),
// then reached so, and the folder itself judged as made (for that use) whether it was made now or
// not. Refused with why where a step fails; nothing is made in a folder the judgement refused.
// Never throws.
HeldFolder holdFolder(const QString& path, const Accounts& accounts = systemAccounts(),
                      MadeFor use = MadeFor::anything);

// The folder of that name in the held one: made there for the user alone when missing (never one
// reached through a link), and taken only where it is this user's alone (for that use), made now
// or not.
HeldFolder holdFolderIn(const HeldFolder& parent, const QString& name, const Accounts& accounts = systemAccounts(),
                        MadeFor use = MadeFor::anything);

// A folder of a new name in the held one, prefix and six letters or digits drawn by the system's
// random generator (up to 16 names tried), made for the user alone and judged as made; one that
// is refused so is removed again. Refused when none could be made.
HeldFolder makeUniqueFolderIn(const HeldFolder& parent, const QString& prefix,
                              const Accounts& accounts = systemAccounts());
// The same, locked (flock, exclusive) before it is judged; the lock's descriptor, the caller's, in lock.
HeldFolder makeUniqueFolderIn(const HeldFolder& parent, const QString& prefix, int& lock,
                              const Accounts& accounts = systemAccounts());

// Whether the name in the held folder still names the folder open at the descriptor.
bool stillNamed(const HeldFolder& parent, const QByteArray& name, int descriptor);

// Takes every right of the group and others away from the held folder, through the folder itself
// opened from the descriptor; true when it has none left.
bool narrowToUser(const HeldFolder& folder);

// The user's cache folder held so (made where missing): the judgement that the cache's folders
// and the libraries' caches follow.
HeldFolder holdCacheRoot(const QString& root, const Accounts& accounts = systemAccounts());

// The folder at path below the root held so, a link of the user's own on the way taken as it was
// judged; refused with the root's why where the root was refused, and then nothing is made.
HeldFolder holdCacheFolder(const QString& path, const HeldFolder& root, const Accounts& accounts = systemAccounts());
// The same with the root held first.
HeldFolder holdCacheFolder(const QString& path, const QString& root, const Accounts& accounts = systemAccounts());

} // namespace zorv::core
