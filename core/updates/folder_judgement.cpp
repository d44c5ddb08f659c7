#include "core/updates/folder_judgement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::core {

namespace {

QByteArray readLink(const QString& path)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return size > 0 && size < target.size() ? target.left(size) : QByteArray();
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joined(const QString& folder, const QString& name) { return (folder == u"/" ? QString() : folder) + u'/' + name; }

// One step of the way to the folder: a folder, or a link, with the folder it lies in and
// that folder's status.
struct Step {
    QString path;
    struct stat status {};
    QString inPath;
    struct stat in {};
    bool link = false;
};

} // namespace

FolderJudgement judgeFolder(const QString& folder, const Accounts& accounts)
{
    const uid_t user = ::geteuid();
    // The way as the system walks it, one name at a time: a link is a step of its own, and what
    // it names is walked in its place. What is not there yet is still to be made below the last
    // folder reached.
    QStringList names = QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts);
    QList<Step> steps;
    Step root;
    root.path = QStringLiteral("/");
    if (::lstat("/", &root.status) != 0)
        return {QStringLiteral("/ cannot be looked at"), {}};
    steps.append(root);
    QString at = root.path;
    struct stat atStatus = root.status;
    QString below;
    int links = 0;
    while (!names.isEmpty()) {
        const QString name = names.takeFirst();
        if (name == u".")
            continue;
        if (name == u"..") {
            at = parentOf(at);
            if (::lstat(native(at).constData(), &atStatus) != 0)
                return {QStringLiteral("%1 cannot be looked at").arg(at), {}};
            continue;
        }
        Step step;
        step.path = joined(at, name);
        step.inPath = at;
        step.in = atStatus;
        if (::lstat(native(step.path).constData(), &step.status) != 0) {
            if (errno != ENOENT)
                return {QStringLiteral("%1 cannot be looked at").arg(step.path), {}};
            names.prepend(name);
            if (names.contains(QStringLiteral("..")))
                return {QStringLiteral("%1 is no folder").arg(step.path), {}};
            below = names.join(u'/');
            break;
        }
        if (S_ISLNK(step.status.st_mode)) {
            step.link = true;
            steps.append(step);
            const QString target = QFile::decodeName(readLink(step.path));
            if (++links > 40 || target.isEmpty())
                return {QStringLiteral("%1 cannot be looked at").arg(step.path), {}};
            if (target.startsWith(u'/')) {
                at = root.path;
                atStatus = root.status;
            }
            names = target.split(u'/', Qt::SkipEmptyParts) + names;
            continue;
        }
        if (!S_ISDIR(step.status.st_mode))
            return {QStringLiteral("%1 is no folder").arg(step.path), {}};
        steps.append(step);
        at = step.path;
        atStatus = step.status;
    }
    const QString path = below.isEmpty() ? at : joined(at, below);
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const bool inHome = !home.isEmpty() && (path == home || path.startsWith(home + u'/'));
    // From the deepest step up. Every folder on the way is this user's or the system's (so none
    // in a sticky parent can be renamed or removed by another); above a folder in the user's home
    // only the way from the home on counts.
    for (qsizetype i = steps.size() - 1; i >= 0; --i) {
        const Step& step = steps.at(i);
        if (step.link) {
            if (!ownedByUserOrSystem(step.status, user))
                return {QStringLiteral("%1 is a link that belongs to another user").arg(step.path), {}};
            if (othersMayWrite(step.inPath, step.in, user, accounts))
                return {QStringLiteral("%1 is a link in a folder others may write to").arg(step.path), {}};
            continue;
        }
        if (inHome && step.path != home && (step.path == u"/" || home.startsWith(step.path + u'/')))
            continue;
        if (!ownedByUserOrSystem(step.status, user))
            return {QStringLiteral("%1 belongs to another user").arg(step.path), {}};
        // The folder itself, also where a ".." of a link's led back up to it.
        const bool theFolder = below.isEmpty() && step.path == path;
        if (othersMayWrite(step.path, step.status, user, accounts) && (theFolder || !(step.status.st_mode & S_ISVTX)))
            return {QStringLiteral("others may write to %1").arg(step.path), {}};
    }
    return {{}, path};
}

int openJudgedFolder(const QString& path, JudgedOpen use)
{
    if (!path.startsWith(u'/'))
        return -1;
    // Entered, never read: a folder on the way needs only leave to search it, as a path does.
    constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int at = ::open("/", flags);
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
        if (at < 0)
            break;
        const int next = name == u"." || name == u".." ? -1 : ::openat(at, native(name).constData(), flags);
        ::close(at);
        at = next;
    }
    struct stat status {};
    if (at >= 0 && (::fstat(at, &status) != 0 || !S_ISDIR(status.st_mode))) {
        ::close(at);
        return -1;
    }
    if (at < 0 || use == JudgedOpen::passing)
        return at;
    // The very folder reached, opened again through its own entry for its names.
    const int listed = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    return listed;
}

} // namespace zorv::core
