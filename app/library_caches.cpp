#include "app/library_caches.h"

#include "core/updates/folder_judgement.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::ui {

namespace {

// runtime + "/library-cache", made if missing, and answered only where it is a folder of this
// user's that nobody else may enter.
QString privateFolderIn(const QString& runtime)
{
    if (!runtime.startsWith(u'/'))
        return {};
    const QByteArray base = QFile::encodeName(runtime);
    const int parent = ::open(base.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parent < 0)
        return {};
    if (::mkdirat(parent, "library-cache", 0700) != 0 && errno != EEXIST) {
        ::close(parent);
        return {};
    }
    const int folder = ::openat(parent, "library-cache", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(parent);
    if (folder < 0)
        return {};
    struct stat seen {};
    const bool own = ::fstat(folder, &seen) == 0 && seen.st_uid == ::geteuid()
                     && ((seen.st_mode & 077) == 0 || ::fchmod(folder, 0700) == 0);
    ::close(folder);
    return own ? runtime + QStringLiteral("/library-cache") : QString();
}

} // namespace

QString keepLibraryCachesFromOthers(const QString& cacheRoot, const QString& runtime)
{
    if (cacheRoot.isEmpty())
        return {};
    const core::FolderJudgement judged = core::judgeFolder(cacheRoot);
    if (judged.why.isEmpty())
        return {};
    // Qt's own is not needed: without it the shaders are only compiled again.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    const QString folder = privateFolderIn(runtime);
    if (folder.isEmpty()) {
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        return judged.why;
    }
    qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(folder));
    qputenv("GST_REGISTRY", QFile::encodeName(folder + QStringLiteral("/gstreamer-registry.bin")));
    return judged.why;
}

} // namespace zorv::ui
