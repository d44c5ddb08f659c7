#include "core/updates/leftovers.h"

#include "core/updates/folder_judgement.h"
#include "core/updates/folder_writers.h"
#include "core/updates/update_words.h"

#include <QFile>
#include <QRegularExpression>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zorv::core {

namespace {

// A descriptor closed with its holder.
struct Held {
    int fd = -1;
    Held() = default;
    explicit Held(int fd) : fd(fd) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A leftover's folders are listed, and so opened for reading: each is the user's own.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool oldEnough(const struct stat& status, const QDateTime& now, int days)
{
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC);
    return days <= 0 || modified.toLocalTime().date().daysTo(now.toLocalTime().date()) >= days;
}

// A plain entry of the user's own, old enough: a file or a folder (whether nobody else may write
// to it is asked apart). A link, a device or anything else is none.
bool plainOwnAndOld(const struct stat& status, const QDateTime& now, int days)
{
    return (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) && status.st_uid == ::geteuid()
        && oldEnough(status, now, days);
}

bool same(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The names in the folder open at the descriptor, but for "." and ".."; nothing when it cannot
// be read through.
std::optional<QList<QByteArray>> namesIn(int folder)
{
    const int listed = ::dup(folder);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return std::nullopt;
    }
    ::rewinddir(listing);
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    ::closedir(listing);
    return names;
}

// A folder as it was walked: held open from the walk to the removals, with what it held.
struct Walked {
    Held folder;
    struct stat status {};
    struct Item {
        QByteArray name;
        struct stat status {};
        std::unique_ptr<Walked> inner; // a folder's
    };
    std::vector<Item> items;
};

// Whether anyone but the user may write to the file of that name in the folder open at `folder`,
// of that status. The mode answers alone but for group write; then the file's ACL is read through
// it, opened without following a link, and a file that cannot be opened, or is no longer the one
// seen, counts as one others may write to.
bool othersMayWriteFile(int folder, const QByteArray& name, const struct stat& seen)
{
    if ((seen.st_mode & S_IWOTH) || !(seen.st_mode & S_IWGRP))
        return seen.st_mode & S_IWOTH;
    const Held file(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    return file.fd < 0 || ::fstat(file.fd, &status) != 0 || !same(status, seen)
        || othersMayWrite(file.fd, status, ::geteuid());
}

// Opens the folder of that name in `parent` without following a link, while it is the entry of
// that status, the user's and nobody else may write to it.
std::unique_ptr<Walked> openWalked(int parent, const QByteArray& name, const struct stat& seen)
{
    auto walked = std::make_unique<Walked>();
    walked->folder.fd = ::openat(parent, name.constData(), folderFlags);
    if (walked->folder.fd < 0 || ::fstat(walked->folder.fd, &walked->status) != 0 || !same(walked->status, seen)
        || walked->status.st_uid != ::geteuid() || othersMayWrite(walked->folder.fd, walked->status, ::geteuid()))
        return nullptr;
    return walked;
}

// Walks the folder's content through descriptors: every entry plain, the user's own, old enough
// and writable by nobody else, every folder's own content too; false at the first that is not.
bool walkOld(Walked& walked, const QDateTime& now, int days)
{
    const auto names = namesIn(walked.folder.fd);
    if (!names)
        return false;
    for (const QByteArray& name : *names) {
        Walked::Item item{name, {}, nullptr};
        if (::fstatat(walked.folder.fd, name.constData(), &item.status, AT_SYMLINK_NOFOLLOW) != 0
            || !plainOwnAndOld(item.status, now, days)
            || (S_ISREG(item.status.st_mode) && othersMayWriteFile(walked.folder.fd, name, item.status)))
            return false;
        if (S_ISDIR(item.status.st_mode)) {
            item.inner = openWalked(walked.folder.fd, name, item.status);
            if (!item.inner || !walkOld(*item.inner, now, days))
                return false;
        }
        walked.items.push_back(std::move(item));
    }
    return true;
}

// Removes the entry of that name from the folder open at `parent` while it is the entry walked.
bool removeIfStill(int parent, const QByteArray& name, const struct stat& walked)
{
    struct stat now {};
    if (::fstatat(parent, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same(now, walked)
        || (now.st_mode & S_IFMT) != (walked.st_mode & S_IFMT))
        return false;
    return ::unlinkat(parent, name.constData(), S_ISDIR(now.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

// Removes what the walk found, each folder's content before it, through the descriptors of the
// folders walked: whatever became of their names, nothing outside them goes. True when all went.
bool removeWalked(const Walked& walked)
{
    bool whole = true;
    for (const Walked::Item& item : walked.items) {
        if (item.inner && !removeWalked(*item.inner))
            whole = false;
        else if (!removeIfStill(walked.folder.fd, item.name, item.status))
            whole = false;
    }
    return whole;
}

QRegularExpression namePattern(const QString& prefix)
{
    return QRegularExpression(QStringLiteral("\\A") + QRegularExpression::escape(prefix)
                              + QStringLiteral("[A-Za-z0-9]{6}\\z"));
}

bool isKnownPair(const QString& prefix, const QString& fileName)
{
    if (prefix == QLatin1String("update-"))
        return fileName == packageFileName(Packaging::portable) || fileName == packageFileName(Packaging::setup);
    return prefix == QLatin1String("zorv-setup-") && fileName == QLatin1String("zorv-setup");
}

} // namespace

int removeLeftovers(const QString& folder, const QString& prefix, const QString& fileName, const QDateTime& now,
                    int days, const std::function<void(const QString&)>& walked)
{
    struct stat status {};
    if (!now.isValid() || folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &status) != 0
        || !S_ISDIR(status.st_mode))
        return 0;
    const bool temporary = prefix == QLatin1String(setupTempPrefix) && fileName.isEmpty();
    if (!temporary && !isKnownPair(prefix, fileName))
        return 0;
    // Nothing goes from a folder another user may change, or on whose way one may: what lies in
    // it may be theirs, and its names may lead anywhere by the time they are removed.
    const FolderJudgement judged = judgeFolder(folder);
    if (!judged.why.isEmpty())
        return 0;
    // The one folder here whose names are read; every one on the way to it is only entered.
    const Held parent(openJudgedFolder(judged.path, JudgedOpen::listing));
    const auto names = parent.fd < 0 ? std::nullopt : namesIn(parent.fd);
    if (!names)
        return 0;
    const QRegularExpression pattern = namePattern(prefix);
    int removed = 0;
    for (const QByteArray& name : *names) {
        const QString text = QFile::decodeName(name);
        struct stat seen {};
        if (!pattern.match(text).hasMatch()
            || ::fstatat(parent.fd, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode)
            || !plainOwnAndOld(seen, now, days))
            continue;
        const std::unique_ptr<Walked> leftover = openWalked(parent.fd, name, seen);
        if (!leftover || !walkOld(*leftover, now, days))
            continue;
        // A download's folder holds exactly the one file, of that name.
        if (!temporary
            && (leftover->items.size() != 1 || leftover->items.front().name != QFile::encodeName(fileName)
                || !S_ISREG(leftover->items.front().status.st_mode)))
            continue;
        if (walked)
            walked(judged.path + u'/' + text);
        if (removeWalked(*leftover) && removeIfStill(parent.fd, name, seen))
            ++removed;
    }
    return removed;
}

bool removeOwnFolder(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(u'/');
    if (slash < 0 || slash + 1 >= folder.size())
        return false;
    const FolderJudgement judged = judgeFolder(folder.left(slash));
    if (!judged.why.isEmpty())
        return false;
    const Held parent(openJudgedFolder(judged.path));
    const QByteArray name = QFile::encodeName(folder.mid(slash + 1));
    struct stat seen {};
    if (parent.fd < 0 || ::fstatat(parent.fd, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid())
        return false;
    const std::unique_ptr<Walked> walked = openWalked(parent.fd, name, seen);
    const QDateTime any = QDateTime::currentDateTimeUtc();
    return walked && walkOld(*walked, any, 0) && removeWalked(*walked) && removeIfStill(parent.fd, name, seen);
}

} // namespace zorv::core
