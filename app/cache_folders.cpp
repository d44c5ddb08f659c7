#include "app/cache_folders.h"

#include "core/updates/folder_judgement.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::ui {

namespace {

[[noreturn]] void refuse(const char* sentence) { throw std::runtime_error(sentence); }

QString areaName(CacheArea area)
{
    switch (area) {
    case CacheArea::Downloads:
        return QStringLiteral("Downloads");
    case CacheArea::Helpers:
        return QStringLiteral("Helpers");
    case CacheArea::Installer:
        return QStringLiteral("Installer");
    case CacheArea::Diagnostics:
        return QStringLiteral("Diagnostics");
    }
    refuse("The application cache area is invalid.");
}

// A descriptor closed when its holder goes, unless it was let go.
struct Open {
    int descriptor = -1;
    ~Open()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int let() { return std::exchange(descriptor, -1); }
};

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

QString cacheRoot() { return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation); }

QString cachePathFor(const QString& root, CacheArea area)
{
    if (!QDir::isAbsolutePath(root))
        refuse("The application cache location is invalid.");
    const QString name = areaName(area);
    return QDir::cleanPath(root) + QStringLiteral("/zorv/") + name;
}

int openCacheFolder(const QString& path, const QString& root)
{
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(root))
        refuse("The application cache must have an absolute path.");
    const QString base = QDir::cleanPath(root);
    const QString rest = path.mid(base.size());
    if (!path.startsWith(base) || (!rest.isEmpty() && !rest.startsWith(u'/')) || base == QStringLiteral("/"))
        refuse("The application cache location is invalid.");
    const QStringList parts = rest.split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == QStringLiteral(".") || part == QStringLiteral(".."))
            refuse("The application cache path is invalid.");
    // The root itself may be missing on a new account; it is made but not judged.
    if (!QDir().mkpath(base))
        refuse("The application cache could not be created.");
    Open at{::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (at.descriptor < 0)
        refuse("The application cache could not be created.");
    // Each folder below the root is reached from the one above it, never by its whole path.
    for (const QString& part : parts) {
        const QByteArray name = QFile::encodeName(part);
        Open next{::openat(at.descriptor, name.constData(), folderFlags)};
        if (next.descriptor < 0 && errno == ENOENT) {
            if (::mkdirat(at.descriptor, name.constData(), 0700) != 0 && errno != EEXIST)
                refuse("The application cache could not be created.");
            next.descriptor = ::openat(at.descriptor, name.constData(), folderFlags);
        }
        if (next.descriptor < 0)
            refuse("The application cache cannot use redirected folders.");
        std::swap(at.descriptor, next.descriptor);
    }
    return at.let();
}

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
    : where(std::move(other.where)), reason(std::move(other.reason)), held(std::exchange(other.held, -1))
{
}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept
{
    if (this != &other) {
        if (held >= 0)
            ::close(held);
        where = std::move(other.where);
        reason = std::move(other.reason);
        held = std::exchange(other.held, -1);
    }
    return *this;
}

namespace {

constexpr int passFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

QString joined(const QString& folder, const QString& name) { return (folder == u"/" ? QString() : folder) + u'/' + name; }

bool letsWrite(acl_entry_t entry)
{
    acl_permset_t permissions = nullptr;
    return ::acl_get_permset(entry, &permissions) == 0 && ::acl_get_perm(permissions, ACL_WRITE) == 1;
}

// Whether the folder's default ACL, which what is made in it takes as its own, lets anyone but the
// user write there: everyone's entry, or a named user's, a named group's or the owning group's
// (the group what is made gets) that the default mask lets write. What cannot be read counts as
// letting them; a file system without ACLs has none.
bool othersMayWriteWhatIsMadeIn(const QByteArray& named, const struct stat& status, uid_t user,
                                const core::Accounts& accounts)
{
    const acl_t acl = ::acl_get_file(named.constData(), ACL_TYPE_DEFAULT);
    if (!acl)
        return errno != ENOTSUP && errno != ENOSYS;
    const gid_t madeGroup = (status.st_mode & S_ISGID) ? status.st_gid : ::getegid();
    bool masked = false; // without a mask the owning group's entry is the group class alone
    bool maskWrites = false;
    bool another = false; // an entry of the group class lets another write
    bool everyone = false;
    bool unread = false;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
        const int got = ::acl_get_entry(acl, which, &entry);
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        if (got <= 0 || ::acl_get_tag_type(entry, &tag) != 0) {
            unread = got != 0;
            break;
        }
        const bool writes = letsWrite(entry);
        if (tag == ACL_MASK) {
            masked = true;
            maskWrites = writes;
        } else if (!writes || tag == ACL_USER_OBJ) {
            continue;
        } else if (tag == ACL_OTHER) {
            everyone = true;
        } else if (tag == ACL_GROUP_OBJ) {
            another = another || !core::isPrivateGroup(madeGroup, user, accounts);
        } else if (tag == ACL_USER || tag == ACL_GROUP) {
            void* qualifier = ::acl_get_qualifier(entry);
            if (!qualifier) {
                unread = true;
                break;
            }
            another = another
                      || (tag == ACL_USER ? *static_cast<uid_t*>(qualifier) != user
                                          : !core::isPrivateGroup(*static_cast<gid_t*>(qualifier), user, accounts));
            ::acl_free(qualifier);
        }
    }
    ::acl_free(acl);
    return unread || everyone || (another && (maskWrites || !masked));
}


} // namespace

QString whyNotTheUsersAlone(int descriptor, const QString& path, const core::Accounts& accounts)
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return QStringLiteral("%1 cannot be looked at").arg(path);
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is no folder").arg(path);
    const uid_t user = ::geteuid();
    if (status.st_uid != user)
        return QStringLiteral("%1 belongs to another user").arg(path);
    // The ACLs through the process's own name of what is open: a descriptor of a folder only
    // passed through reads none itself.
    const QString named = QStringLiteral("/proc/self/fd/%1").arg(descriptor);
    if (core::othersMayWrite(named, status, user, accounts))
        return QStringLiteral("others may write to %1").arg(path);
    if (othersMayWriteWhatIsMadeIn(QFile::encodeName(named), status, user, accounts))
        return QStringLiteral("others may write to what is made in %1").arg(path);
    return {};
}

HeldFolder holdFolder(const QString& path, const core::Accounts& accounts)
{
    const QString shown = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(shown))
        return HeldFolder::refused(shown, QStringLiteral("%1 is no absolute path").arg(shown));
    const core::FolderJudgement judged = core::judgeFolder(shown, accounts);
    if (!judged.why.isEmpty())
        return HeldFolder::refused(shown, judged.why);
    // The way as it was judged, every link resolved: each step is opened below the one before,
    // so what is reached is what was judged, and a link laid since is no folder.
    Open at{::open("/", passFlags)};
    if (at.descriptor < 0)
        return HeldFolder::refused(shown, QStringLiteral("/ cannot be looked at"));
    QString reached = QStringLiteral("/");
    for (const QString& part : judged.path.split(u'/', Qt::SkipEmptyParts)) {
        reached = joined(reached, part);
        const QByteArray name = QFile::encodeName(part);
        Open next{::openat(at.descriptor, name.constData(), passFlags)};
        bool made = false;
        if (next.descriptor < 0 && errno == ENOENT) {
            if (::mkdirat(at.descriptor, name.constData(), 0700) != 0 && errno != EEXIST)
                return HeldFolder::refused(shown, QStringLiteral("%1 could not be made").arg(reached));
            made = true;
            next.descriptor = ::openat(at.descriptor, name.constData(), passFlags);
        }
        if (next.descriptor < 0)
            return HeldFolder::refused(shown, errno == ENOTDIR || errno == ELOOP
                                        ? QStringLiteral("%1 is no folder").arg(reached)
                                        : QStringLiteral("%1 cannot be looked at").arg(reached));
        // What was made is judged as it came to be (a default ACL above gives it entries of
        // its own) before anything is made in it.
        if (made)
            if (const QString why = whyNotTheUsersAlone(next.descriptor, reached, accounts); !why.isEmpty())
                return HeldFolder::refused(shown, why);
        std::swap(at.descriptor, next.descriptor);
    }
    if (const QString why = whyNotTheUsersAlone(at.descriptor, shown, accounts); !why.isEmpty())
        return HeldFolder::refused(shown, why);
    return HeldFolder(shown, at.let());
}

HeldFolder holdCacheRoot(const QString& root, const core::Accounts& accounts)
{
    if (root.isEmpty())
        return HeldFolder::refused(root, QStringLiteral("the user's cache folder is not known"));
    return holdFolder(root, accounts);
}

HeldFolder holdCacheFolder(const QString& path, const HeldFolder& root, const core::Accounts& accounts)
{
    const QString folder = QDir::cleanPath(path);
    // The folder's own way is told where it finds what refuses it (the deepest step first), the
    // root's judgement where it does not: a root refused as it was made or held.
    if (!root.isHeld()) {
        const core::FolderJudgement judged = core::judgeFolder(folder, accounts);
        return HeldFolder::refused(folder, judged.why.isEmpty() ? root.why() : judged.why);
    }
    if (!folder.startsWith(root.path() + u'/'))
        return HeldFolder::refused(folder, QStringLiteral("%1 is not below %2").arg(folder, root.path()));
    return holdFolder(folder, accounts);
}

HeldFolder holdCacheFolder(const QString& path, const QString& root, const core::Accounts& accounts)
{
    return holdCacheFolder(path, holdCacheRoot(QDir::cleanPath(root), accounts), accounts);
}

HeldFolder holdCacheFolder(CacheArea area, const HeldFolder& root)
{
    const QString path = QDir::cleanPath(root.path()) + QStringLiteral("/zorv/") + areaName(area);
    if (!root.isHeld() && !QDir::isAbsolutePath(root.path()))
        return HeldFolder::refused(path, root.why());
    return holdCacheFolder(path, root);
}

} // namespace zorv::ui
