#include "setup/private_folder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::setup {

namespace {

// Empties the folder open at `folder` (a descriptor it takes over), never following a link:
// links and files are unlinked, folders emptied through their own descriptors and removed.
bool emptyFolder(int folder)
{
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return false;
    }
    bool whole = true;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat status {};
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            whole = false;
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0 || !emptyFolder(inner) || ::unlinkat(folder, name, AT_REMOVEDIR) != 0)
                whole = false;
        } else if (::unlinkat(folder, name, 0) != 0) {
            whole = false;
        }
    }
    ::closedir(listing);
    return whole;
}

// Removes the folder of that name in `parent` while it is the folder (device and inode) given.
bool removeIfStill(int parent, const QByteArray& name, dev_t device, ino_t inode)
{
    const int folder = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (folder < 0)
        return errno == ENOENT;
    // A live setup holds the lock of its folder for as long as it works in it.
    if (::fstat(folder, &status) != 0 || status.st_dev != device || status.st_ino != inode
        || ::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        ::close(folder);
        return false;
    }
    if (!emptyFolder(folder))
        return false;
    // The name is looked at once more: it goes only while it still is that folder.
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)
        || status.st_dev != device || status.st_ino != inode)
        return false;
    return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

QString PrivateFolder::temporaryParent()
{
    const QByteArray named = qgetenv("TMPDIR");
    struct stat status {};
    if (!named.isEmpty() && named.startsWith('/') && ::stat(named.constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return QDir::cleanPath(QFile::decodeName(named));
    return QStringLiteral(P_tmpdir);
}

PrivateFolder::PrivateFolder(const QString& parent)
{
    // Another setup of this user that removed its leftovers between the making and the lock
    // took the folder for one: a new one is made then.
    for (int tries = 0; tries < 3 && handle < 0; ++tries) {
        QByteArray pattern = QFile::encodeName(QDir(parent).filePath(QLatin1String(prefix) + QStringLiteral("XXXXXX")));
        if (!::mkdtemp(pattern.data()))
            return;
        where = QFile::decodeName(pattern);
        handle = ::open(pattern.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status {};
        if (handle >= 0 && (::fstat(handle, &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)) {
            ::close(handle);
            handle = -1;
            ::rmdir(pattern.constData());
            return;
        }
        if (handle < 0) {
            ::rmdir(pattern.constData());
            continue;
        }
        // Held from here to the end: no other setup takes it for a leftover.
        struct stat named {};
        if (::flock(handle, LOCK_EX | LOCK_NB) != 0 || ::stat(pattern.constData(), &named) != 0
            || named.st_dev != status.st_dev || named.st_ino != status.st_ino) {
            ::close(handle);
            handle = -1;
            continue;
        }
        device = status.st_dev;
        inode = status.st_ino;
    }
}

PrivateFolder::~PrivateFolder() { remove(); }

int PrivateFolder::openFile(const QString& name) const
{
    if (handle < 0)
        return -1;
    const QList<QByteArray> parts = QFile::encodeName(name).split('/');
    int at = ::dup(handle);
    for (qsizetype i = 0; at >= 0 && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // The folders on the way are only entered: one the package made unreadable is passed.
        const int next = ::openat(at, parts.at(i).constData(),
                                  O_NOFOLLOW | O_CLOEXEC | (last ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY));
        ::close(at);
        at = next;
    }
    struct stat status {};
    if (at >= 0 && (::fstat(at, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(at);
        return -1;
    }
    if (at >= 0)
        ::fcntl(at, F_SETFL, ::fcntl(at, F_GETFL) & ~O_NONBLOCK);
    return at;
}

int PrivateFolder::nameless() const
{
    if (handle < 0)
        return -1;
    const int file = ::openat(handle, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return file;
    // A file system without such files: one made under a name nobody else may see, and unlinked.
    const char name[] = ".nameless";
    const int named = ::openat(handle, name, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (named >= 0 && ::unlinkat(handle, name, 0) != 0) {
        ::close(named);
        return -1;
    }
    return named;
}

bool PrivateFolder::remove()
{
    if (handle < 0)
        return true;
    // Its content through its own handle, wherever it is now; its name only while that is it.
    const bool emptied = emptyFolder(handle);
    handle = -1;
    const QByteArray path = QFile::encodeName(where);
    const qsizetype slash = path.lastIndexOf('/');
    // Only entered: the name is looked at and removed through it.
    const int parent = ::open(slash > 0 ? path.left(slash).constData() : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    struct stat status {};
    const QByteArray name = path.mid(slash + 1);
    const bool gone = emptied && ::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(status.st_mode) && status.st_dev == device && status.st_ino == inode
        && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
    ::close(parent);
    return gone;
}

int PrivateFolder::removeLeftovers(const QString& parentPath)
{
    static const QRegularExpression pattern(QStringLiteral("\\A") + QLatin1String(prefix) + QStringLiteral("[A-Za-z0-9]{6}\\z"));
    const int parent = ::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return 0;
    int removed = 0;
    const QStringList names = QDir(parentPath).entryList({QLatin1String(prefix) + u'*'},
                                                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        const QByteArray native = QFile::encodeName(name);
        struct stat status {};
        if (!pattern.match(name).hasMatch() || ::fstatat(parent, native.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            continue;
        if (removeIfStill(parent, native, status.st_dev, status.st_ino))
            ++removed;
    }
    ::close(parent);
    return removed;
}

} // namespace zorv::setup
