#include "app/cache_folders.h"

#include "core/updates/folder_judgement.h"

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

HeldFolder holdCacheFolder(const QString& path, const QString& root, const core::Accounts& accounts)
{
    const QString folder = QDir::cleanPath(path);
    if (const core::FolderJudgement judged = core::judgeFolder(folder, accounts); !judged.why.isEmpty())
        return HeldFolder::refused(folder, judged.why);
    Open opened{openCacheFolder(folder, root)};
    // What was opened is the folder judged unless the way changed since: it is judged once more
    // on its descriptor, the ACL through the process's own name of it.
    const uid_t user = ::geteuid();
    struct stat status {};
    if (::fstat(opened.descriptor, &status) != 0 || status.st_uid != user)
        return HeldFolder::refused(folder, QStringLiteral("%1 belongs to another user").arg(folder));
    if (core::othersMayWrite(QStringLiteral("/proc/self/fd/%1").arg(opened.descriptor), status, user, accounts))
        return HeldFolder::refused(folder, QStringLiteral("others may write to %1").arg(folder));
    return HeldFolder(folder, opened.let());
}

HeldFolder holdCacheFolder(CacheArea area)
{
    const QString root = cacheRoot();
    if (root.isEmpty())
        refuse("The system could not locate the local application cache.");
    return holdCacheFolder(cachePathFor(root, area), root);
}

} // namespace zorv::ui
