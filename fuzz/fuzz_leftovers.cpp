// The removal of old update leftovers, over a cache folder laid from the bytes in a folder of its
// own below /tmp: "cache/Downloads" holds folders named as leftovers are and as they are not,
// files, folders and links in them (links to files and folders of the sibling trees "outside" and
// "other", to "..", to another leftover), entries of another user (uid 65534, where this runs as
// root), modes that let others write, and ages; the way to the folder may be open to others or
// another user's, or be a link. The bytes pick the pair asked for, `now` and the days, and whether
// the walked hook swaps a leftover (or a folder in it) for a link, or for a folder of links, once
// it was walked.
//
// Whatever the tree: the sibling trees stay as they were; no entry of another user's, no link,
// nothing others may write to, nothing young and nothing outside a folder named as a leftover
// goes; nothing at all goes from a folder the judgement refuses, or for a pair not taken; the
// count is that of the folders that went from the cache folder; a download's folder that went
// held the one file; no descriptor is left open; and the same bytes do the same again.
#include "core/updates/folder_judgement.h"
#include "core/updates/leftovers.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using zorv::fuzz::check;

constexpr uid_t another = 65534;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

int removeOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void removeTree(const QByteArray& folder) { ::nftw(folder.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS); }

const QByteArray& treeRoot()
{
    static const QByteArray root = [] {
        QByteArray name("/tmp/zorv-fuzz-leftovers.XXXXXX");
        check(::mkdtemp(name.data()) != nullptr);
        std::atexit([] { removeTree(treeRoot()); });
        return name;
    }();
    return root;
}

// One entry of the tree as lstat and a read see it.
struct Entry {
    QByteArray path; // below the root
    mode_t mode = 0;
    uid_t uid = 0;
    off_t size = 0;
    ino_t inode = 0;
    time_t modified = 0;
    QByteArray content; // a file's bytes, a link's target
    QByteArray shown() const
    {
        return path + ' ' + QByteArray::number(mode, 8) + ' ' + QByteArray::number(uid) + ' '
            + QByteArray::number(qint64(size)) + ' ' + content;
    }
};

void walk(const QByteArray& root, const QByteArray& below, QList<Entry>& found)
{
    DIR* listing = ::opendir(QByteArray(root + '/' + below).constData());
    if (!listing)
        return;
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(entry->d_name);
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : names) {
        Entry entry;
        entry.path = below.isEmpty() ? name : below + '/' + name;
        const QByteArray full = root + '/' + entry.path;
        struct stat status {};
        if (::lstat(full.constData(), &status) != 0)
            continue;
        entry.mode = status.st_mode;
        entry.uid = status.st_uid;
        entry.size = S_ISDIR(status.st_mode) ? 0 : status.st_size;
        entry.inode = status.st_ino;
        entry.modified = status.st_mtim.tv_sec;
        if (S_ISLNK(status.st_mode)) {
            char target[512];
            const ssize_t got = ::readlink(full.constData(), target, sizeof target);
            entry.content = QByteArray(target, got < 0 ? 0 : int(got));
        } else if (S_ISREG(status.st_mode)) {
            QFile file(QFile::decodeName(full));
            if (file.open(QIODevice::ReadOnly))
                entry.content = file.read(64);
        }
        found.append(entry);
        if (S_ISDIR(status.st_mode))
            walk(root, entry.path, found);
    }
}

QList<Entry> entriesBelow(const QByteArray& below)
{
    QList<Entry> found;
    walk(treeRoot(), below, found);
    for (Entry& entry : found)
        entry.path = below + '/' + entry.path;
    return found;
}

QList<QByteArray> shown(const QList<Entry>& entries)
{
    QList<QByteArray> lines;
    for (const Entry& entry : entries)
        lines.append(entry.shown());
    return lines;
}

int openDescriptors()
{
    int count = 0;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        while (::readdir(listing))
            ++count;
        ::closedir(listing);
    }
    return count;
}

const QDateTime base = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

void setAge(const QByteArray& path, int days, int hour)
{
    const qint64 when = base.addDays(-days).addSecs(qint64(hour - 12) * 3600).toSecsSinceEpoch();
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
}

void writeFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    check(::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size());
    ::close(fd);
}

// The sibling trees: what no removal from the cache folder may reach, laid alike each time (a
// leftover of the other cache folder among them).
void makeSiblings(const QByteArray& root)
{
    ::mkdir(QByteArray(root + "/outside").constData(), 0755);
    writeFile(root + "/outside/a", "precious");
    ::mkdir(QByteArray(root + "/outside/d").constData(), 0755);
    writeFile(root + "/outside/d/b", "kept");
    writeFile(root + "/outside/d/zorv-setup.tar.gz", "own package");
    writeFile(root + "/outside/zorv-setup.tar.gz", "own package");
    writeFile(root + "/outside/owned", "another's");
    ::lchown(QByteArray(root + "/outside/owned").constData(), another, another);
    ::mkdir(QByteArray(root + "/other").constData(), 0755);
    ::mkdir(QByteArray(root + "/other/Downloads").constData(), 0755);
    ::mkdir(QByteArray(root + "/other/Downloads/update-AAAAAA").constData(), 0755);
    writeFile(root + "/other/Downloads/update-AAAAAA/zorv-setup.tar.gz", "other package");
    ::mkdir(QByteArray(root + "/other/Downloads/setup-temp-AAAAAA").constData(), 0755);
    writeFile(root + "/other/Downloads/setup-temp-AAAAAA/f", "other temp");
    for (const char* path : {"/outside/a", "/outside/d/b", "/outside/d/zorv-setup.tar.gz", "/outside/d",
                             "/outside/zorv-setup.tar.gz", "/outside/owned",
                             "/other/Downloads/update-AAAAAA/zorv-setup.tar.gz", "/other/Downloads/update-AAAAAA",
                             "/other/Downloads/setup-temp-AAAAAA/f", "/other/Downloads/setup-temp-AAAAAA"})
        setAge(root + path, 40, 12);
}

const char* const prefixes[] = {"update-", "zorv-setup-", "setup-temp-", "zorv-"};
const char* const suffixes[] = {"AAAAAA", "Ab3xY9", "b00000", "Zz0000", "Ab3_Y9", "Ab3xY", "Ab3xY9z", "CCCCCC"};
const char* const names[] = {"zorv.tar.gz", "zorv-setup.tar.gz", "zorv-setup", "zorv.deb", "other", ".hidden",
                             "d", "e"};
const mode_t modes[] = {0755, 0700, 0777, 01777, 0666, 0644, 0775, 01700};

// Where a link made in the cache folder leads.
QByteArray linkTarget(const QByteArray& root, int which)
{
    switch (which % 10) {
    case 0: return root + "/outside/a";
    case 1: return root + "/outside/d";
    case 2: return "..";
    case 3: return "../..";
    case 4: return root + "/outside";
    case 5: return root + "/other/Downloads/update-AAAAAA";
    case 6: return root + "/outside/zorv-setup.tar.gz";
    case 7: return ".";
    case 8: return "nowhere";
    default: return "../update-AAAAAA";
    }
}

struct Asked {
    QString prefix;
    QString fileName;
    bool taken = true; // a pair the removal takes
};

Asked pairOf(uchar byte)
{
    switch (byte % 8) {
    case 1: return {QStringLiteral("update-"), QStringLiteral("zorv.tar.gz")};
    case 2: return {QStringLiteral("zorv-setup-"), QStringLiteral("zorv-setup")};
    case 3:
    case 6: return {QStringLiteral("setup-temp-"), QString()};
    case 4: return {QStringLiteral("setup-temp-"), QStringLiteral("zorv-setup"), false};
    case 5: return {QStringLiteral("update-"), QStringLiteral("zorv.deb"), false};
    default: return {QStringLiteral("update-"), QStringLiteral("zorv-setup.tar.gz")};
    }
}

// Lays the tree from the operations (three bytes each) and gives the path asked for.
QByteArray makeTree(const QByteArray& ops, uchar way, int defaultAge)
{
    const QByteArray& root = treeRoot();
    removeTree(root);
    check(::mkdir(root.constData(), 0755) == 0);
    makeSiblings(root);
    ::mkdir(QByteArray(root + "/aside").constData(), 0755);
    ::mkdir(QByteArray(root + "/cache").constData(), 0755);
    const QByteArray downloads = root + "/cache/Downloads";
    ::mkdir(downloads.constData(), 0755);

    QList<QByteArray> folders{downloads};
    QList<QByteArray> made;
    std::map<QByteArray, std::pair<int, int>> ages;
    for (qsizetype at = 0; at + 2 < ops.size() && at < 3 * 24; at += 3) {
        const uchar op = uchar(ops.at(at));
        const uchar where = uchar(ops.at(at + 1));
        const uchar with = uchar(ops.at(at + 2));
        const QByteArray in = folders.at(where % folders.size());
        const QByteArray named = in + '/' + names[with % 8];
        switch (op % 8) {
        case 0: { // a folder in the cache folder, named as a leftover or nearly
            const QByteArray path = downloads + '/' + prefixes[with % 4] + suffixes[(with >> 2) % 8];
            if (::mkdir(path.constData(), 0755) == 0) {
                folders.append(path);
                made.append(path);
            }
            break;
        }
        case 1: // a file
            writeFile(named, "bytes");
            made.append(named);
            break;
        case 2: // a folder in a folder
            if (::mkdir(named.constData(), 0755) == 0) {
                folders.append(named);
                made.append(named);
            }
            break;
        case 3: // a link
            if (::symlink(linkTarget(root, op >> 3).constData(), named.constData()) == 0)
                made.append(named);
            break;
        case 4: // another user's
            if (!made.isEmpty())
                ::lchown(made.at(where % made.size()).constData(), another, another);
            break;
        case 5: { // a mode
            struct stat status {};
            if (!made.isEmpty() && ::lstat(made.at(where % made.size()).constData(), &status) == 0
                && !S_ISLNK(status.st_mode))
                ::chmod(made.at(where % made.size()).constData(), modes[with % 8]);
            break;
        }
        case 6: // an age: days back, and the hour of that day
            if (!made.isEmpty())
                ages[made.at(where % made.size())] = {with % 40, op >> 3};
            break;
        default: { // a file or a link in the cache folder named as a leftover
            const QByteArray path = downloads + '/' + prefixes[with % 4] + suffixes[(with >> 2) % 8];
            const bool link = with & 0x80;
            if (link ? ::symlink(linkTarget(root, op >> 3).constData(), path.constData()) == 0
                     : (writeFile(path, "bytes"), true))
                made.append(path);
            break;
        }
        }
    }
    // Ages last, deepest first, as making an entry touches its folder.
    for (qsizetype at = made.size() - 1; at >= 0; --at) {
        const auto age = ages.find(made.at(at));
        if (age == ages.end())
            setAge(made.at(at), defaultAge, 12);
        else
            setAge(made.at(at), age->second.first, age->second.second % 24);
    }

    // The way to the cache folder.
    const QByteArray cache = root + "/cache";
    switch (way % 16) {
    case 5: ::chmod(cache.constData(), 0777); break;
    case 6: ::chmod(cache.constData(), 01777); break;
    case 7: ::lchown(cache.constData(), another, another); break;
    case 8: ::chmod(downloads.constData(), 0777); break;
    case 9: ::chmod(downloads.constData(), 01777); break;
    case 10: ::lchown(downloads.constData(), another, another); break;
    case 11:
        ::chmod(cache.constData(), 01777);
        ::lchown(downloads.constData(), another, another);
        break;
    case 12:
    case 13:
        ::symlink(cache.constData(), QByteArray(root + "/via").constData());
        if (way % 16 == 13)
            ::lchown(QByteArray(root + "/via").constData(), another, another);
        return root + "/via/Downloads";
    default: break;
    }
    return downloads;
}

// What the walked hook does to the leftover it is called with: nothing, swap it for a link, swap
// it for a folder of links to the outside, or swap a folder (or else a file) in it for a link.
struct Swap {
    int kind = 0;
    int at = 0; // which call
    bool toOther = false;
    int calls = 0;
    QList<QByteArray> called;
    QList<std::pair<QByteArray, QByteArray>> moves; // below the root: from, to

    void move(const QByteArray& from, const QByteArray& to)
    {
        check(::rename(from.constData(), to.constData()) == 0);
        const int cut = treeRoot().size() + 1;
        moves.append({from.mid(cut), to.mid(cut)});
    }

    void operator()(const QString& leftover)
    {
        const QByteArray path = native(leftover);
        called.append(path.mid(path.lastIndexOf('/') + 1));
        if (kind == 0 || calls++ != at)
            return;
        const QByteArray& root = treeRoot();
        const QByteArray aside = root + "/aside/" + QByteArray::number(calls);
        if (kind == 1) {
            move(path, aside);
            const QByteArray target = root + (toOther ? "/other/Downloads/update-AAAAAA" : "/outside");
            check(::symlink(target.constData(), path.constData()) == 0);
        } else if (kind == 2) {
            move(path, aside);
            check(::mkdir(path.constData(), 0755) == 0);
            for (const char* name : names) {
                const char* const to = std::strcmp(name, "zorv-setup.tar.gz") == 0 ? "/outside/zorv-setup.tar.gz"
                    : std::strcmp(name, "d") == 0                                  ? "/outside/d"
                                                                                   : "/outside/a";
                const QByteArray target = root + to;
                check(::symlink(target.constData(), QByteArray(path + '/' + name).constData()) == 0);
            }
        } else {
            QList<Entry> inside;
            walk(path, QByteArray(), inside);
            const auto folder = std::find_if(inside.cbegin(), inside.cend(),
                                             [](const Entry& entry) { return S_ISDIR(entry.mode); });
            const auto chosen = folder != inside.cend() ? folder : inside.cbegin();
            if (chosen == inside.cend())
                return;
            const QByteArray moved = path + '/' + chosen->path;
            move(moved, aside);
            const QByteArray target = root + (S_ISDIR(chosen->mode) ? "/outside/d" : "/outside/a");
            check(::symlink(target.constData(), moved.constData()) == 0);
        }
    }
};

struct Outcome {
    int removed = 0;
    QList<QByteArray> after;
    QList<QByteArray> called;
    bool operator==(const Outcome& other) const
    {
        return removed == other.removed && after == other.after && called == other.called;
    }
};

Outcome runOnce(const QByteArray& bytes)
{
    const uchar pairByte = uchar(bytes.at(0));
    const int days = std::array{0, 0, 1, 2, 7, 7, 14, 30}[uchar(bytes.at(1)) % 8];
    const QDateTime now = base.addSecs((int(uchar(bytes.at(2))) - 128) * 1800);
    const uchar way = uchar(bytes.at(3));
    const uchar swapByte = uchar(bytes.at(4));
    const int defaultAge = std::array{30, 9, 7, 6, 1, 0, 30, 8}[uchar(bytes.at(5)) % 8];
    const Asked asked = pairOf(pairByte);

    const QByteArray folder = makeTree(bytes.mid(6), way, defaultAge);
    const QByteArray& root = treeRoot();
    const bool temporary = asked.fileName.isEmpty();
    const QRegularExpression leftoverName(QStringLiteral("\\A") + QRegularExpression::escape(asked.prefix)
                                          + QStringLiteral("[A-Za-z0-9]{6}\\z"));

    QList<Entry> everything;
    walk(root, QByteArray(), everything);
    const QList<QByteArray> siblings = shown(entriesBelow("outside")) + shown(entriesBelow("other"));
    const zorv::core::FolderJudgement judged = zorv::core::judgeFolder(QFile::decodeName(folder));
    Swap swap;
    swap.kind = swapByte & 3;
    swap.at = (swapByte >> 2) & 3;
    swap.toOther = swapByte & 0x10;
    const int descriptors = openDescriptors();

    const int removed = zorv::core::removeLeftovers(QFile::decodeName(folder), asked.prefix, asked.fileName, now,
                                                    days, [&swap](const QString& leftover) { swap(leftover); });

    check(openDescriptors() == descriptors);
    check(removed >= 0);
    QList<Entry> left;
    walk(root, QByteArray(), left);
    // Nothing of the sibling trees changes.
    check(shown(entriesBelow("outside")) + shown(entriesBelow("other")) == siblings);
    // Nothing at all goes from a folder the judgement refuses, or for a pair not taken.
    if (!judged.why.isEmpty() || !asked.taken) {
        check(removed == 0 && swap.called.isEmpty());
        check(shown(left) == shown(everything));
    }

    // An entry stays when the one at its path (where the hook moved it, if it did) is the same
    // file: a freed inode number may come again for what the hook makes.
    std::map<QByteArray, std::pair<ino_t, mode_t>> after;
    for (const Entry& entry : left)
        after[entry.path] = {entry.inode, entry.mode & S_IFMT};
    const auto stays = [&](const Entry& entry) {
        QByteArray path = entry.path;
        for (const auto& [from, to] : std::as_const(swap.moves))
            if (path == from || path.startsWith(QByteArray(from + '/')))
                path = to + path.mid(from.size());
        const auto found = after.find(path);
        return found != after.end() && found->second == std::pair{entry.inode, mode_t(entry.mode & S_IFMT)};
    };
    const QDate today = now.toLocalTime().date();
    const QByteArray cached = "cache/Downloads/";
    QList<QByteArray> goneFolders;
    for (const Entry& entry : everything) {
        if (stays(entry))
            continue;
        // What went: the user's own, no link, nothing others may write to, nothing young, and all
        // of it in a folder of the cache folder named as a leftover.
        check(entry.uid == ::geteuid());
        check(!S_ISLNK(entry.mode));
        check(!(entry.mode & S_IWOTH));
        check(days <= 0
              || QDateTime::fromSecsSinceEpoch(entry.modified, Qt::UTC).toLocalTime().date().daysTo(today) >= days);
        check(entry.path.startsWith(cached));
        const QByteArray top = entry.path.mid(cached.size()).split('/').front();
        check(leftoverName.match(QFile::decodeName(top)).hasMatch());
        if (entry.path.size() == cached.size() + top.size()) {
            check(S_ISDIR(entry.mode));
            goneFolders.append(top);
        }
    }
    // The count is that of the leftovers that went whole, the one swapped never among them.
    check(removed == goneFolders.size());
    for (const QByteArray& top : std::as_const(goneFolders)) {
        // A download's folder held the one file, of the name asked.
        QList<const Entry*> held;
        for (const Entry& entry : everything)
            if (entry.path.startsWith(QByteArray(cached + top + '/')))
                held.append(&entry);
        if (!temporary)
            check(held.size() == 1 && held.front()->path == cached + top + '/' + native(asked.fileName)
                  && S_ISREG(held.front()->mode));
    }
    return {removed, shown(left), swap.called};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6 || size > 6 + 3 * 24)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const Outcome first = runOnce(bytes);
    // The same tree again comes to the same.
    check(runOnce(bytes) == first);
    return 0;
}
