#include "app/library_caches.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::ui {

namespace {

constexpr int passFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr char registryName[] = "gstreamer-registry.bin";

// The folder of that name in the held one, made there for the user alone when missing (never
// one reached through a link), and taken only where it is this user's alone; it is closed to
// others who could still read it. -1 when not.
int ownFolderIn(const HeldFolder& parent, const char* name)
{
    if (!parent.isHeld())
        return -1;
    if (::mkdirat(parent.descriptor(), name, 0700) != 0 && errno != EEXIST)
        return -1;
    const int folder = ::openat(parent.descriptor(), name, passFlags);
    if (folder < 0)
        return -1;
    struct stat seen {};
    const QByteArray named = QFile::encodeName(QStringLiteral("/proc/self/fd/%1").arg(folder));
    if (!whyNotTheUsersAlone(folder, QFile::decodeName(name)).isEmpty() || ::fstat(folder, &seen) != 0
        || ((seen.st_mode & 077) != 0 && ::chmod(named.constData(), 0700) != 0)) {
        ::close(folder);
        return -1;
    }
    return folder;
}

// A folder of a new name in the held one, made by this run for the user alone: nobody can have
// laid anything there before. -1 when none could be made.
int freshFolderIn(const HeldFolder& parent, QByteArray& name)
{
    if (!parent.isHeld())
        return -1;
    for (int tries = 0; tries < 8; ++tries) {
        name = "zorv-library-cache-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        if (::mkdirat(parent.descriptor(), name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        const int folder = ::openat(parent.descriptor(), name.constData(), passFlags);
        if (folder >= 0 && whyNotTheUsersAlone(folder, QFile::decodeName(name)).isEmpty())
            return folder;
        if (folder >= 0)
            ::close(folder);
        ::unlinkat(parent.descriptor(), name.constData(), AT_REMOVEDIR);
        return -1;
    }
    return -1;
}

void pointGStreamerAt(const QString& registry)
{
    // The first of the two that GStreamer reads is set too, so that no registry named earlier
    // stands in for this one.
    qputenv("GST_REGISTRY_1_0", QFile::encodeName(registry));
    qputenv("GST_REGISTRY", QFile::encodeName(registry));
}

} // namespace

LibraryCaches::~LibraryCaches()
{
    if (!freshFolder.isHeld() || !freshIn.isHeld())
        return;
    // What GStreamer wrote there: its registry and the temporary files it writes it through.
    const int listed = ::openat(freshFolder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(entries))
            if (QByteArray(entry->d_name).startsWith(registryName))
                ::unlinkat(freshFolder.descriptor(), entry->d_name, 0);
        ::closedir(entries);
    } else if (listed >= 0) {
        ::close(listed);
    }
    ::unlinkat(freshIn.descriptor(), freshName.constData(), AT_REMOVEDIR);
}

LibraryCaches keepLibraryCachesFromOthers(const HeldFolder& cacheRoot, const QString& runtime)
{
    LibraryCaches kept;
    if (cacheRoot.isHeld())
        return kept;
    kept.why = cacheRoot.why();
    // Qt's own are not needed: without them the shaders and the QML are only compiled again.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    HeldFolder session = runtime.startsWith(u'/') ? holdFolder(runtime) : HeldFolder();
    if (const int own = ownFolderIn(session, "library-cache"); own >= 0) {
        ::close(own);
        const QString folder = QDir::cleanPath(runtime) + QStringLiteral("/library-cache");
        qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(folder));
        pointGStreamerAt(folder + u'/' + QLatin1String(registryName));
        kept.said = QStringLiteral("the libraries keep their caches in %1, as %2").arg(folder, kept.why);
        return kept;
    }
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    // GStreamer cannot go without a registry: it gets one of this run's own.
    QByteArray name;
    if (const int fresh = freshFolderIn(session, name); fresh >= 0) {
        const QString folder = session.path() + u'/' + QFile::decodeName(name);
        pointGStreamerAt(folder + u'/' + QLatin1String(registryName));
        kept.freshIn = std::move(session);
        kept.freshName = name;
        kept.freshFolder = HeldFolder(folder, fresh);
        kept.said = QStringLiteral("Mesa and Qt keep no shader caches and GStreamer keeps its registry in %1 for "
                                   "this run alone, as %2")
                        .arg(folder, kept.why);
        return kept;
    }
    // No runtime folder to make one in: GStreamer is pointed where no registry can lie or be written (/proc
    // takes no file and no change of mode), and keeps the one it builds in memory.
    pointGStreamerAt(QStringLiteral("/proc/self/fdinfo/zorv-no-registry/") + QLatin1String(registryName));
    kept.said = QStringLiteral("Mesa and Qt keep no shader caches and GStreamer keeps no registry on disk, as %1")
                    .arg(kept.why);
    return kept;
}

} // namespace zorv::ui
