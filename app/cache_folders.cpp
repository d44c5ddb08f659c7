#include "app/cache_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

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

} // namespace

QString cacheRoot() { return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation); }

QString cachePathFor(const QString& root, CacheArea area)
{
    if (!QDir::isAbsolutePath(root))
        refuse("The application cache location is invalid.");
    const QString name = areaName(area);
    return QDir::cleanPath(root) + QStringLiteral("/zorv/") + name;
}

QString makeCacheFolder(const QString& path, const QString& root)
{
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(root))
        refuse("The application cache must have an absolute path.");
    const QString base = QDir::cleanPath(root);
    const QString rest = path.mid(base.size());
    if (!path.startsWith(base) || (!rest.isEmpty() && !rest.startsWith(u'/')) || base == QStringLiteral("/"))
        refuse("The application cache location is invalid.");
    // The root itself may be missing on a new account; it is made but not judged.
    if (!QDir().mkpath(base))
        refuse("The application cache could not be created.");
    QString built = base;
    for (const QString& part : rest.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QStringLiteral(".") || part == QStringLiteral(".."))
            refuse("The application cache path is invalid.");
        built += u'/' + part;
        const QByteArray name = QFile::encodeName(built);
        struct stat seen{};
        if (::lstat(name.constData(), &seen) != 0) {
            if (errno != ENOENT || (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST))
                refuse("The application cache could not be created.");
            if (::lstat(name.constData(), &seen) != 0)
                refuse("The application cache cannot use redirected folders.");
        }
        if (!S_ISDIR(seen.st_mode))
            refuse("The application cache cannot use redirected folders.");
    }
    return built;
}

QString cacheFolder(CacheArea area)
{
    const QString root = cacheRoot();
    if (root.isEmpty())
        refuse("The system could not locate the local application cache.");
    return makeCacheFolder(cachePathFor(root, area), root);
}

} // namespace zorv::ui
