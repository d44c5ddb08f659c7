#include "app/library_caches.h"

#include <QDir>
#include <QFile>

#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

namespace zorv::ui {

namespace {

constexpr int passFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int listFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr char registryName[] = "gstreamer-registry.bin";
constexpr char runPrefix[] = "zorv-library-cache-";
constexpr char scannerName[] = "zorv-plugin-scanner";
// Where no cache lies and none can be made: /proc takes no file and no folder.
constexpr char nowhere[] = "/proc/self/fdinfo/zorv-no-cache";

// Removes everything in the folder open (for listing) at the descriptor, through descriptors
// alone: a link is removed as a link, never followed; folders in it are emptied to the depth
// given, and no deeper.
void emptyFolder(int folder, int depth)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat seen {};
        if (::fstatat(folder, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(seen.st_mode)) {
            ::unlinkat(folder, name.constData(), 0);
            continue;
        }
        if (depth <= 0)
            continue;
        if (const int inner = ::openat(folder, name.constData(), listFlags); inner >= 0) {
            emptyFolder(inner, depth - 1);
            ::close(inner);
        }
        ::unlinkat(folder, name.constData(), AT_REMOVEDIR);
    }
    ::closedir(entries);
}

// What GStreamer and fontconfig write in a folder of a run's own: files, and fontconfig's folder
// of its caches.
constexpr int depthWritten = 1;

// The folders of runs that have ended, in the held runtime folder: made as this run makes its
// own, this user's, and their lock free to take (the run that held it has ended, however it
// ended). Each is opened by its name without following a link and emptied and removed through
// that descriptor.
void removeEndedRuns(const HeldFolder& session)
{
    if (!session.isHeld())
        return;
    QList<QByteArray> names;
    const int listed = ::openat(session.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr) {
        while (const dirent* entry = ::readdir(entries))
            if (QByteArray(entry->d_name).startsWith(runPrefix))
                names.append(QByteArray(entry->d_name));
        ::closedir(entries);
    } else if (listed >= 0) {
        ::close(listed);
    }
    for (const QByteArray& name : std::as_const(names)) {
        const int folder = ::openat(session.descriptor(), name.constData(), listFlags);
        if (folder < 0)
            continue;
        struct stat seen {};
        if (::fstat(folder, &seen) == 0 && seen.st_uid == ::geteuid() && ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
            emptyFolder(folder, depthWritten);
            if (core::stillNamed(session, name, folder))
                ::unlinkat(session.descriptor(), name.constData(), AT_REMOVEDIR);
        }
        ::close(folder);
    }
}

void pointGStreamerAt(const QString& registry)
{
    // The first of the two that GStreamer reads is set too, so that no registry named earlier
    // stands in for this one.
    qputenv("GST_REGISTRY_1_0", QFile::encodeName(registry));
    qputenv("GST_REGISTRY", QFile::encodeName(registry));
}

// fontconfig takes its user cache folder from XDG_CACHE_HOME as it reads its configuration, and
// reads font caches from every cache folder it names: that is done here, once for the process,
// with XDG_CACHE_HOME naming the folder given, and XDG_CACHE_HOME is then put back as it was, for
// the program itself and for what it starts. Qt and every other library of the process use the
// configuration read so.
void pointFontconfigAt(const QString& folder)
{
    const bool given = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    const QByteArray was = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder));
    FcInit();
    if (given)
        qputenv("XDG_CACHE_HOME", was);
    else
        qunsetenv("XDG_CACHE_HOME");
}

// The helper GStreamer would start to load its plugins: the one the environment names, unless it
// is one of the scripts below (the environment of an earlier run, come down through a start
// anew), else the system's own.
QByteArray gstreamersScanner()
{
    for (const char* name : {"GST_PLUGIN_SCANNER_1_0", "GST_PLUGIN_SCANNER"}) {
        const QByteArray named = qgetenv(name);
        if (!named.isEmpty() && !named.endsWith(QByteArray(QByteArray("/") + scannerName)))
            return named;
    }
    return QByteArrayLiteral(ZORV_GST_PLUGIN_SCANNER);
}

QByteArray shellQuoted(const QByteArray& text) { return '\'' + QByteArray(text).replace("'", "'\\''") + '\''; }

// Whether programs may be run from the folder held at the descriptor: not from one on a file
// system mounted noexec.
bool holdsPrograms(int folder)
{
    struct statvfs place {};
    return ::fstatvfs(folder, &place) == 0 && (place.f_flag & ST_NOEXEC) == 0;
}

// Writes, in the folder held at the descriptor, the script that starts GStreamer's helper with
// XDG_CACHE_HOME naming the caches' folder, the rest of the environment as it is; the script is
// replaced whole. Its path, or empty when it could not be written.
QString writeHelpersScript(int folder, const QString& path, const QString& caches)
{
    const QByteArray script = "#!/bin/sh\nXDG_CACHE_HOME=" + shellQuoted(QFile::encodeName(caches)) + " exec "
        + shellQuoted(gstreamersScanner()) + " \"$@\"\n";
    const QByteArray making = QByteArray(scannerName) + ".new";
    ::unlinkat(folder, making.constData(), 0);
    const int file = ::openat(folder, making.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (file < 0)
        return {};
    const bool written = ::write(file, script.constData(), size_t(script.size())) == script.size()
        && ::fchmod(file, 0700) == 0;
    ::close(file);
    if (!written || ::renameat(folder, making.constData(), folder, scannerName) != 0) {
        ::unlinkat(folder, making.constData(), 0);
        return {};
    }
    return path + u'/' + QLatin1String(scannerName);
}

// Without a runtime folder of the user's own, the temporary folder, where a folder this run makes
// stays its own: one that others cannot write to, or whose sticky bit keeps them from moving or
// removing what is not theirs; a folder that is not held when it is neither.
HeldFolder temporaryFolder()
{
    const QString path = QDir::cleanPath(QDir::tempPath());
    const int folder = ::open(QFile::encodeName(path).constData(), passFlags);
    struct stat seen {};
    if (folder >= 0 && ::fstat(folder, &seen) == 0 && (seen.st_uid == 0 || seen.st_uid == ::geteuid())
        && ((seen.st_mode & S_ISVTX) != 0 || (seen.st_mode & 022) == 0))
        return HeldFolder(path, folder);
    if (folder >= 0)
        ::close(folder);
    return {};
}

} // namespace

RunFolder RunFolder::makeIn(HeldFolder parent)
{
    RunFolder made;
    int lock = -1;
    HeldFolder folder = core::makeUniqueFolderIn(parent, QLatin1String(runPrefix), lock);
    if (!folder.isHeld() || lock < 0) {
        if (lock >= 0)
            ::close(lock);
        return made;
    }
    made.name = QFile::encodeName(folder.path().section(u'/', -1));
    made.in = std::move(parent);
    made.folder = std::move(folder);
    made.lock = lock;
    return made;
}

RunFolder::~RunFolder() { remove(); }

RunFolder::RunFolder(RunFolder&& other) noexcept
    : in(std::move(other.in)), name(std::move(other.name)), folder(std::move(other.folder)),
      lock(std::exchange(other.lock, -1))
{
}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept
{
    if (this != &other) {
        remove();
        in = std::move(other.in);
        name = std::move(other.name);
        folder = std::move(other.folder);
        lock = std::exchange(other.lock, -1);
    }
    return *this;
}

void RunFolder::remove()
{
    if (folder.isHeld() && in.isHeld() && lock >= 0) {
        emptyFolder(lock, depthWritten);
        ::unlinkat(in.descriptor(), name.constData(), AT_REMOVEDIR);
    }
    if (lock >= 0)
        ::close(lock);
    lock = -1;
}

namespace {

// GStreamer lists what its plugins hold by loading them in a helper program that it starts with
// this process's environment, and some of them read fontconfig's caches as they load (Pango's
// text overlay does): the helper is given the caches' folder (held at the descriptor) as its
// cache too, through a script in that folder, or, where that folder may hold no programs, in a
// folder of this run's own in the temporary folder (kept in `helper`). Where neither may hold
// one, GStreamer loads its plugins in this process, whose fontconfig reads that folder already.
void startGStreamersHelperWith(int folder, const QString& path, RunFolder& helper)
{
    QString script;
    if (holdsPrograms(folder)) {
        script = writeHelpersScript(folder, path, path);
    } else {
        HeldFolder temporary = temporaryFolder();
        if (temporary.isHeld() && holdsPrograms(temporary.descriptor())) {
            removeEndedRuns(temporary);
            helper = RunFolder::makeIn(std::move(temporary));
            if (helper.isHeld())
                script = writeHelpersScript(helper.descriptor(), helper.path(), path);
        }
    }
    if (!script.isEmpty()) {
        qputenv("GST_PLUGIN_SCANNER_1_0", QFile::encodeName(script));
        return;
    }
    helper = RunFolder();
    qputenv("GST_REGISTRY_FORK", "no");
}

} // namespace

LibraryCaches keepLibraryCachesFromOthers(const HeldFolder& cacheRoot, const QString& runtime)
{
    LibraryCaches kept;
    HeldFolder session = runtime.startsWith(u'/') ? holdFolder(runtime) : HeldFolder();
    removeEndedRuns(session);
    if (cacheRoot.isHeld())
        return kept;
    kept.why = cacheRoot.why();
    // Qt's own are not needed: without them the shaders and the QML are only compiled again.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    // One left from before is closed to others who could still read it.
    if (const HeldFolder own = core::holdFolderIn(session, QStringLiteral("library-cache")); core::narrowToUser(own)) {
        const QString folder = own.path();
        qputenv("MESA_SHADER_CACHE_DIR", QFile::encodeName(folder));
        pointGStreamerAt(folder + u'/' + QLatin1String(registryName));
        pointFontconfigAt(folder);
        startGStreamersHelperWith(own.descriptor(), folder, kept.helper);
        kept.said = QStringLiteral("Mesa, GStreamer and fontconfig keep their caches in %1 and Qt keeps none, as %2")
                        .arg(folder, kept.why);
        return kept;
    }
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    // GStreamer cannot go without a registry: it gets one of this run's own, and fontconfig keeps
    // its caches beside it.
    if (!session.isHeld()) {
        session = temporaryFolder();
        removeEndedRuns(session);
    }
    if (RunFolder fresh = RunFolder::makeIn(std::move(session)); fresh.isHeld()) {
        const QString folder = fresh.path();
        pointGStreamerAt(folder + u'/' + QLatin1String(registryName));
        pointFontconfigAt(folder);
        kept.caches = std::move(fresh);
        startGStreamersHelperWith(kept.caches.descriptor(), folder, kept.helper);
        kept.said = QStringLiteral("Mesa and Qt keep no shader caches and GStreamer and fontconfig keep theirs in %1 "
                                   "for this run alone, as %2")
                        .arg(folder, kept.why);
        return kept;
    }
    // No folder to make one in: GStreamer and fontconfig are pointed where no cache can lie or be
    // written, and keep what they build in memory; GStreamer loads its plugins in this process.
    pointGStreamerAt(QLatin1String(nowhere) + u'/' + QLatin1String(registryName));
    pointFontconfigAt(QLatin1String(nowhere));
    qputenv("GST_REGISTRY_FORK", "no");
    kept.said = QStringLiteral("Mesa and Qt keep no shader caches and GStreamer and fontconfig keep none on disk, as %1")
                    .arg(kept.why);
    return kept;
}

} // namespace zorv::ui
