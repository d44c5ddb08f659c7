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
    // The root itself may be missing on a new account; what of it is missing is made as every
    // folder is, for the user alone and judged as made, below the nearest folder there.
    QString there = base;
    QStringList missing;
    for (struct stat status {}; ::stat(QFile::encodeName(there).constData(), &status) != 0 && there != u"/";) {
        if (errno != ENOENT)
            refuse("The application cache could not be created.");
        missing.prepend(there.section(u'/', -1));
        there = there.section(u'/', 0, -2);
        if (there.isEmpty())
            there = QStringLiteral("/");
    }
    core::HeldFolder made(there, ::open(QFile::encodeName(there).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QString& name : std::as_const(missing))
        if (made = core::holdFolderIn(made, name); !made.isHeld())
            refuse("The application cache could not be created.");
    Open at{made.isHeld() ? ::openat(made.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1};
    if (at.descriptor < 0)
        refuse("The application cache could not be created.");
    // Each folder below the root is reached from the one above it, never by its whole path.
    for (const QString& part : parts) {
        const QByteArray name = QFile::encodeName(part);
        Open next{::openat(at.descriptor, name.constData(), folderFlags)};
        bool made = false;
        if (next.descriptor < 0 && errno == ENOENT) {
            made = ::mkdirat(at.descriptor, name.constData(), 0700) == 0;
            if (!made && errno != EEXIST)
                refuse("The application cache could not be created.");
            next.descriptor = ::openat(at.descriptor, name.constData(), folderFlags);
        }
        if (next.descriptor < 0)
            refuse("The application cache cannot use redirected folders.");
        // What was made is judged as made before anything is made in it.
        if (made && !whyNotTheUsersAlone(next.descriptor, part).isEmpty())
            refuse("The application cache could not be created.");
        std::swap(at.descriptor, next.descriptor);
    }
    return at.let();
}

HeldFolder holdCacheFolder(CacheArea area, const HeldFolder& root)
{
    const QString path = QDir::cleanPath(root.path()) + QStringLiteral("/zorv/") + areaName(area);
    if (!root.isHeld() && !QDir::isAbsolutePath(root.path()))
        return HeldFolder::refused(path, root.why());
    return holdCacheFolder(path, root);
}

} // namespace zorv::ui
