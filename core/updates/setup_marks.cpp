#include "core/updates/setup_marks.h"

#include "core/updates/folder_judgement.h"
#include "core/updates/held_folder.h"
#include "platform/file_lock.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::core {

namespace {

const QString stem = QStringLiteral("zorv-devozid-");

} // namespace

namespace {

// Whether the folder is this user's own, entered by nobody else: no link, owned by this user,
// with no rights for its group or others (a folder of its own with more is narrowed first).
bool ownedPrivately(const QByteArray& path)
{
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

} // namespace

QString runtimeFolder()
{
    const QByteArray named = qgetenv("XDG_RUNTIME_DIR");
    // Its way, too, is no other user's to change.
    if (named.startsWith('/') && ownedPrivately(named) && judgeFolder(QFile::decodeName(named)).why.isEmpty())
        return QDir::cleanPath(QFile::decodeName(named));
    // Without one (or with one another user made), a folder of this user's own cache, where no
    // other user can make a name first.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cache.startsWith(u'/'))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    // The cache's whole way is judged, every link on it as well as where it leads; what is
    // missing of it is made for the user alone and judged as made, and so is the folder in it,
    // each before anything is made there. Only this program and its setup make anything in the
    // folder, each lock and socket for the user alone, so a default ACL the cache has (or gave
    // what was made in it) lets nobody else into them.
    const HeldFolder held = holdFolderIn(holdFolder(cache, systemAccounts(), MadeFor::ownFiles),
                                         QStringLiteral("zorv-devozid-runtime"), systemAccounts(), MadeFor::ownFiles);
    if (!held.isHeld())
        return {};
    // Nobody else enters it: one of its own with more is narrowed, through the folder held.
    if (!narrowToUser(held))
        return {};
    return held.path();
}

QString setupLockPath(const QString& runtime) { return QDir(runtime).filePath(stem + u"setup.lock"); }

QString setupMarkPath(const QString& runtime, qint64 pid)
{
    return QDir(runtime).filePath(stem + QStringLiteral("setup-%1.lock").arg(pid));
}

QString programMarkPath(const QString& runtime) { return QDir(runtime).filePath(stem + u"program.lock"); }

QString quitSocketPath(const QString& runtime) { return QDir(runtime).filePath(stem + u"quit.socket"); }

QString quitWantedPath(const QString& runtime) { return QDir(runtime).filePath(stem + u"quit-wanted.lock"); }

bool heldByAnother(const QString& path)
{
    return platform::FileLock(path).outcome() == platform::FileLock::Outcome::HeldElsewhere;
}

bool setupRunning(const QString& runtime)
{
    if (runtime.isEmpty())
        return true;
    const platform::FileLock::Outcome any = platform::FileLock(setupLockPath(runtime)).outcome();
    if (any == platform::FileLock::Outcome::Held)
        return false;
    static const QRegularExpression mark(QStringLiteral("\\Azorv-devozid-setup-[1-9][0-9]*\\.lock\\z"));
    const QDir folder(runtime);
    if (!folder.exists())
        return true;
    for (const QString& name : folder.entryList({stem + u"setup-*.lock"}, QDir::Files)) {
        if (!mark.match(name).hasMatch())
            continue;
        // A mark nobody holds was left by a setup program that ended.
        if (platform::FileLock(folder.filePath(name)).outcome() != platform::FileLock::Outcome::Held)
            return true;
    }
    return false;
}

} // namespace zorv::core
