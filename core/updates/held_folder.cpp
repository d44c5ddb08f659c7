#include "core/updates/held_folder.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zorv::core {

namespace {

// A descriptor closed when its holder goes, unless it was let go.
struct Open {
    int descriptor = -1;
    Open() = default;
    explicit Open(int opened) : descriptor(opened) {}
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    ~Open()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int let() { return std::exchange(descriptor, -1); }
};

constexpr int passFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QString joined(const QString& folder, const QString& name) { return (folder == u"/" ? QString() : folder) + u'/' + name; }

enum class Verdict { nobody, others, unread };

// Whether the folder's default ACL, which what is made in it takes as its own, lets anyone but the
// user write there: everyone's entry, or a named user's, a named group's or the owning group's
// (the group what is made gets) that the default mask lets write. Read from the folder open for
// reading, in the kernel's own form of it (a version word, then entries of a tag, a permission
// set and an id, all little-endian); a file system without ACLs has none.
Verdict defaultAclOf(int readable, const struct stat& status, uid_t user, const Accounts& accounts)
{
    QByteArray value(4 + 8 * 64, Qt::Uninitialized);
    ssize_t size = -1;
    for (int tries = 0; tries < 4; ++tries) {
        size = ::fgetxattr(readable, "system.posix_acl_default", value.data(), size_t(value.size()));
        if (size >= 0 || errno != ERANGE)
            break;
        const ssize_t needed = ::fgetxattr(readable, "system.posix_acl_default", nullptr, 0);
        if (needed <= 0 || needed > (1 << 20))
            return Verdict::unread;
        value.resize(needed);
    }
    if (size < 0)
        return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? Verdict::nobody : Verdict::unread;
    if (size == 0)
        return Verdict::nobody;
    const auto word = [&](qsizetype at, int bytes) {
        std::uint32_t read = 0;
        for (int i = bytes - 1; i >= 0; --i)
            read = (read << 8) | std::uint8_t(value.at(at + i));
        return read;
    };
    if (size < 4 || (size - 4) % 8 != 0 || word(0, 4) != 2)
        return Verdict::unread;
    const gid_t madeGroup = (status.st_mode & S_ISGID) ? status.st_gid : ::getegid();
    bool masked = false; // without a mask the owning group's entry is the group class alone
    bool maskWrites = false;
    bool another = false; // an entry of the group class lets another write
    bool everyone = false;
    for (qsizetype at = 4; at < size; at += 8) {
        const std::uint32_t tag = word(at, 2);
        const bool writes = (word(at + 2, 2) & ACL_WRITE) != 0;
        const std::uint32_t id = word(at + 4, 4);
        if (tag == ACL_MASK) {
            masked = true;
            maskWrites = writes;
        } else if (!writes || tag == ACL_USER_OBJ) {
            continue;
        } else if (tag == ACL_OTHER) {
            everyone = true;
        } else if (tag == ACL_GROUP_OBJ) {
            another = another || !isPrivateGroup(madeGroup, user, accounts);
        } else if (tag == ACL_USER) {
            another = another || uid_t(id) != user;
        } else if (tag == ACL_GROUP) {
            another = another || !isPrivateGroup(gid_t(id), user, accounts);
        } else {
            return Verdict::unread;
        }
    }
    return everyone || (another && (maskWrites || !masked)) ? Verdict::others : Verdict::nobody;
}

// Why the folder open at the descriptor is no folder for that use.
QString whyOthersMayWrite(int descriptor, const QString& path, MadeFor use, const Accounts& accounts)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return QStringLiteral("%1 cannot be looked at").arg(path);
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is no folder").arg(path);
    const uid_t user = ::geteuid();
    if (status.st_uid != user)
        return QStringLiteral("%1 belongs to another user").arg(path);
    // The ACLs through the very folder judged, opened anew for reading from the descriptor (one
    // that only passes reads none): no name of it is looked up again.
    const Open readable(::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable.descriptor < 0)
        return QStringLiteral("%1 cannot be read, so who else may write to it cannot be told").arg(path);
    if (othersMayWrite(readable.descriptor, status, user, accounts))
        return QStringLiteral("others may write to %1").arg(path);
    if (use == MadeFor::ownFiles)
        return {};
    switch (defaultAclOf(readable.descriptor, status, user, accounts)) {
    case Verdict::nobody:
        return {};
    case Verdict::others:
        return QStringLiteral("others may write to what is made in %1").arg(path);
    case Verdict::unread:
        break;
    }
    return QStringLiteral("the default ACL of %1 cannot be read, so who else may write to what is made in it cannot "
                          "be told")
        .arg(path);
}

// The folder of that name in the one open at `parent`, made for the user alone where missing and
// then judged; `made` tells whether it was made now. -1 with why where it is refused.
int openOrMake(int parent, const QString& name, const QString& reached, bool& made, QString& why, MadeFor use,
               const Accounts& accounts)
{
    const QByteArray native = QFile::encodeName(name);
    made = false;
    Open next(::openat(parent, native.constData(), passFlags));
    if (next.descriptor < 0 && errno == ENOENT) {
        const bool madeNow = ::mkdirat(parent, native.constData(), 0700) == 0;
        if (!madeNow && errno != EEXIST) {
            why = QStringLiteral("%1 could not be made").arg(reached);
            return -1;
        }
        made = madeNow;
        next.descriptor = ::openat(parent, native.constData(), passFlags);
    }
    if (next.descriptor < 0) {
        why = errno == ENOTDIR || errno == ELOOP ? QStringLiteral("%1 is no folder").arg(reached)
                                                 : QStringLiteral("%1 cannot be looked at").arg(reached);
        return -1;
    }
    // What was made is judged as it came to be (a default ACL above gives it entries of its
    // own) before anything is made in it.
    if (made)
        if (why = whyOthersMayWrite(next.descriptor, reached, use, accounts); !why.isEmpty())
            return -1;
    return next.let();
}

} // namespace

HeldFolder HeldFolder::refused(QString path, QString why)
{
    HeldFolder folder;
    folder.where = std::move(path);
    folder.reason = std::move(why);
    return folder;
}

HeldFolder::~HeldFolder()
{
    if (held >= 0)
        ::close(held);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : where(std::move(other.where)), way(std::move(other.way)), reason(std::move(other.reason)),
      held(std::exchange(other.held, -1))
{
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    if (this != &other) {
        if (held >= 0)
            ::close(held);
        where = std::move(other.where);
        way = std::move(other.way);
        reason = std::move(other.reason);
        held = std::exchange(other.held, -1);
    }
    return *this;
}

QString whyNotTheUsersAlone(int descriptor, const QString& path, const Accounts& accounts)
{
    return whyOthersMayWrite(descriptor, path, MadeFor::anything, accounts);
}

HeldFolder reachJudgedFolder(const QString& shown, const FolderJudgement& judged, MadeFor use,
                             const std::function<void(const QString&)>& made, const Accounts& accounts)
{
    if (!judged.why.isEmpty())
        return HeldFolder::refused(shown, judged.why);
    if (!judged.path.startsWith(u'/'))
        return HeldFolder::refused(shown, QStringLiteral("%1 is no absolute path").arg(shown));
    // The way as it was judged, every link resolved: each step is opened below the one before,
    // so what is reached is what was judged, and a link laid since is no folder.
    Open at(::open("/", passFlags));
    if (at.descriptor < 0)
        return HeldFolder::refused(shown, QStringLiteral("/ cannot be looked at"));
    QString reached = QStringLiteral("/");
    for (const QString& part : judged.path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..")
            return HeldFolder::refused(shown, QStringLiteral("%1 is no folder").arg(joined(reached, part)));
        reached = joined(reached, part);
        bool madeNow = false;
        QString why;
        Open next(openOrMake(at.descriptor, part, reached, madeNow, why, use, accounts));
        if (madeNow && made)
            made(reached);
        if (next.descriptor < 0)
            return HeldFolder::refused(shown, why);
        std::swap(at.descriptor, next.descriptor);
    }
    return HeldFolder(shown, at.let(), judged.path);
}

HeldFolder holdFolder(const QString& path, const Accounts& accounts, MadeFor use)
{
    const QString shown = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(shown))
        return HeldFolder::refused(shown, QStringLiteral("%1 is no absolute path").arg(shown));
    HeldFolder held = reachJudgedFolder(shown, judgeFolder(shown, accounts), use, {}, accounts);
    if (!held.isHeld())
        return held;
    if (const QString why = whyOthersMayWrite(held.descriptor(), shown, use, accounts); !why.isEmpty())
        return HeldFolder::refused(shown, why);
    return held;
}

HeldFolder holdFolderIn(const HeldFolder& parent, const QString& name, const Accounts& accounts, MadeFor use)
{
    const QString shown = joined(parent.path(), name);
    if (!parent.isHeld())
        return HeldFolder::refused(shown, parent.why());
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/'))
        return HeldFolder::refused(shown, QStringLiteral("%1 is no folder").arg(shown));
    bool made = false;
    QString why;
    Open folder(openOrMake(parent.descriptor(), name, shown, made, why, use, accounts));
    if (folder.descriptor < 0)
        return HeldFolder::refused(shown, why);
    if (!made)
        if (why = whyOthersMayWrite(folder.descriptor, shown, use, accounts); !why.isEmpty())
            return HeldFolder::refused(shown, why);
    return HeldFolder(shown, folder.let(), joined(parent.reached(), name));
}

namespace {

// A new folder in the held one, made and judged as makeUniqueFolderIn says; with `lock`, the
// folder is first locked (an exclusive flock on it opened for reading through the folder made,
// the lock's descriptor left there) and still named so, else a new name is tried.
HeldFolder makeUnique(const HeldFolder& parent, const QString& prefix, const Accounts& accounts, int* lock)
{
    if (!parent.isHeld())
        return HeldFolder::refused(joined(parent.path(), prefix), parent.why());
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::system()->bounded(62)]);
        const QByteArray native = QFile::encodeName(name);
        const QString shown = joined(parent.path(), name);
        if (::mkdirat(parent.descriptor(), native.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return HeldFolder::refused(shown, QStringLiteral("%1 could not be made").arg(shown));
        }
        Open folder(::openat(parent.descriptor(), native.constData(), passFlags));
        if (lock && folder.descriptor >= 0) {
            // Another may take the folder between its making and its lock (one that removes what
            // no lock holds): it is theirs then, and left to them.
            Open locked(::openat(folder.descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (locked.descriptor < 0 || ::flock(locked.descriptor, LOCK_EX | LOCK_NB) != 0
                || !stillNamed(parent, native, locked.descriptor))
                continue;
            *lock = locked.let();
        }
        const QString why = folder.descriptor < 0 ? QStringLiteral("%1 cannot be looked at").arg(shown)
                                                  : whyNotTheUsersAlone(folder.descriptor, shown, accounts);
        if (!why.isEmpty()) {
            ::unlinkat(parent.descriptor(), native.constData(), AT_REMOVEDIR);
            if (lock && *lock >= 0)
                ::close(std::exchange(*lock, -1));
            return HeldFolder::refused(shown, why);
        }
        return HeldFolder(shown, folder.let(), joined(parent.reached(), name));
    }
    return HeldFolder::refused(joined(parent.path(), prefix), QStringLiteral("no new folder could be made in %1")
                                                                  .arg(parent.path()));
}

} // namespace

HeldFolder makeUniqueFolderIn(const HeldFolder& parent, const QString& prefix, const Accounts& accounts)
{
    return makeUnique(parent, prefix, accounts, nullptr);
}

HeldFolder makeUniqueFolderIn(const HeldFolder& parent, const QString& prefix, int& lock, const Accounts& accounts)
{
    lock = -1;
    return makeUnique(parent, prefix, accounts, &lock);
}

bool stillNamed(const HeldFolder& parent, const QByteArray& name, int descriptor)
{
    struct stat named {};
    struct stat open {};
    return parent.isHeld() && ::fstatat(parent.descriptor(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstat(descriptor, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

bool narrowToUser(const HeldFolder& folder)
{
    struct stat status {};
    if (!folder.isHeld() || ::fstat(folder.descriptor(), &status) != 0)
        return false;
    if ((status.st_mode & 077) == 0)
        return true;
    const Open readable(::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.descriptor >= 0 && ::fchmod(readable.descriptor, status.st_mode & 07700) == 0;
}

HeldFolder holdCacheRoot(const QString& root, const Accounts& accounts)
{
    if (root.isEmpty())
        return HeldFolder::refused(root, QStringLiteral("the user's cache folder is not known"));
    return holdFolder(root, accounts);
}

HeldFolder holdCacheFolder(const QString& path, const HeldFolder& root, const Accounts& accounts)
{
    const QString folder = QDir::cleanPath(path);
    // The folder's own way is told where it finds what refuses it (the deepest step first), the
    // root's judgement where it does not: a root refused as it was made or held.
    if (!root.isHeld()) {
        const FolderJudgement judged = judgeFolder(folder, accounts);
        return HeldFolder::refused(folder, judged.why.isEmpty() ? root.why() : judged.why);
    }
    if (!folder.startsWith(root.path() + u'/'))
        return HeldFolder::refused(folder, QStringLiteral("%1 is not below %2").arg(folder, root.path()));
    return holdFolder(folder, accounts);
}

HeldFolder holdCacheFolder(const QString& path, const QString& root, const Accounts& accounts)
{
    return holdCacheFolder(path, holdCacheRoot(QDir::cleanPath(root), accounts), accounts);
}

} // namespace zorv::core
