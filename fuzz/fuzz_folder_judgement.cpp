// The judgement of a folder Zorv keeps its program or its updates in, over a small tree of
// folders, links and files made from the bytes in a folder of its own below /tmp: byte pairs
// make a folder, a link (its target from the next byte: "..", ".", names, the tree's own path),
// a file, or give a folder a mode (private, others may write, the same with the sticky bit) or an
// access ACL (another user may write, or only read);
// the bytes after a 0xff byte name the folder judged, below the tree.
//
// Whatever the tree: the judgement is the same when asked again, and a folder taken is an
// absolute path whose part that is there holds no link. Where the whole folder is there,
// the one taken is the one the system reaches by that path, and no folder on its way down from /
// (from the home for one in the user's home) lets others write to it, but for a sticky one
// above the folder itself.
#include "core/updates/folder_judgement.h"

#include "fuzz_check.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ftw.h>
#include <acl/libacl.h>
#include <optional>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zorv::fuzz::check;

QByteArray native(const QString& path) { return QFile::encodeName(path); }

int removeOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Everything below the folder and the folder itself, never following a link out of it.
void removeTree(const QString& folder)
{
    ::nftw(native(folder).constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

const QString& treeRoot()
{
    static const QString root = [] {
        QByteArray name("/tmp/zorv-fuzz-folders.XXXXXX");
        check(::mkdtemp(name.data()) != nullptr);
        std::atexit([] { removeTree(treeRoot()); });
        return QFile::decodeName(name);
    }();
    return root;
}

// The path as the system resolves it, or nothing when some of it is not there.
std::optional<QString> resolved(const QString& path)
{
    char real[PATH_MAX];
    if (!::realpath(native(path).constData(), real))
        return std::nullopt;
    return QFile::decodeName(real);
}

// The user the tree's ACL entries name: someone who is not the user the fuzzer runs as.
constexpr uid_t anotherUser = 65534;

void giveAcl(const QString& folder, bool writes)
{
    const QByteArray text = "u::rwx,u:" + QByteArray::number(anotherUser) + (writes ? ":rwx" : ":r-x")
                            + ",g::r-x,m::rwx,o::r-x";
    if (acl_t acl = ::acl_from_text(text.constData())) {
        ::acl_set_file(native(folder).constData(), ACL_TYPE_ACCESS, acl);
        ::acl_free(acl);
    }
}

// Whether the folder's access ACL lets the other user write, as far as its mask lets it.
bool aclLetsAnotherWrite(const QString& folder)
{
    acl_t acl = ::acl_get_file(native(folder).constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return false;
    bool named = false;
    bool mask = false;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        ::acl_get_tag_type(entry, &tag);
        ::acl_get_permset(entry, &permissions);
        const bool writes = ::acl_get_perm(permissions, ACL_WRITE) == 1;
        if (tag == ACL_MASK)
            mask = writes;
        if (tag == ACL_USER && writes) {
            void* qualifier = ::acl_get_qualifier(entry);
            named = named || (qualifier && *static_cast<uid_t*>(qualifier) == anotherUser);
            ::acl_free(qualifier);
        }
    }
    ::acl_free(acl);
    return named && mask;
}

bool isFolder(const QString& path)
{
    struct stat status {};
    return ::stat(native(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

void makeTree(const QByteArray& ops)
{
    const QString& root = treeRoot();
    removeTree(root);
    check(::mkdir(native(root).constData(), 0755) == 0);
    QStringList folders{root};
    const char* const names[] = {"a", "b", "c"};
    const mode_t modes[] = {0755, 0700, 0757, 01757};
    for (qsizetype at = 0; at + 1 < ops.size() && at < 48; at += 2) {
        const uchar op = uchar(ops.at(at));
        const uchar with = uchar(ops.at(at + 1));
        const QString in = folders.at(with % folders.size());
        const QString path = in + u'/' + QLatin1String(names[(op >> 2) % 3]);
        switch (op & 3) {
        case 0:
            if (::mkdir(native(path).constData(), 0755) == 0)
                folders.append(path);
            break;
        case 1: {
            // The target: up to three pieces, each "..", ".", a name or the tree itself.
            const uchar pieces = uchar(op >> 4);
            QStringList target;
            for (int piece = 0; piece < 1 + (pieces & 3); ++piece) {
                switch ((pieces >> (2 + piece)) % 6) {
                case 0: target.append(QStringLiteral("..")); break;
                case 1: target.append(QStringLiteral(".")); break;
                case 2: target.append(piece == 0 ? root : QStringLiteral("a")); break;
                default: target.append(QLatin1String(names[(with >> (2 * piece)) % 3])); break;
                }
            }
            ::symlink(native(target.join(u'/')).constData(), native(path).constData());
            break;
        }
        case 2:
            if ((op >> 4) % 3 == 2)
                giveAcl(in, (op >> 2) & 1);
            else
                ::chmod(native(in).constData(), modes[(op >> 2) % 4]);
            break;
        default:
            if (FILE* file = ::fopen(native(path).constData(), "wx"))
                ::fclose(file);
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = bytes.indexOf('\xff');
    makeTree(cut < 0 ? bytes : bytes.left(cut));
    const QString& root = treeRoot();
    QString asked = root;
    const char* const pieces[] = {"a", "b", "c", ".", "..", "x"};
    bool climbs = false;
    for (const char c : cut < 0 ? QByteArray() : bytes.mid(cut + 1)) {
        const char* piece = pieces[uchar(c) % 6];
        climbs = climbs || QLatin1String(piece) == QLatin1String("..");
        asked += u'/' + QLatin1String(piece);
    }

    const zorv::core::FolderJudgement judged = zorv::core::judgeFolder(asked);
    const zorv::core::FolderJudgement again = zorv::core::judgeFolder(asked);
    check(judged.why == again.why && judged.path == again.path);
    if (!judged.why.isEmpty()) {
        check(judged.path.isEmpty());
        return 0;
    }
    // (The part not made yet is given as a link on the way names it, "." and all.)
    check(judged.path.startsWith(u'/'));
    // The part of the folder taken that is there is the very way the system takes to it.
    QString there = QDir::cleanPath(judged.path);
    while (!resolved(there))
        there = there.section(u'/', 0, -2).isEmpty() ? QStringLiteral("/") : there.section(u'/', 0, -2);
    check(*resolved(there) == there);

    const std::optional<QString> reached = resolved(asked);
    if (climbs || !reached || !isFolder(*reached))
        return 0;
    check(judged.path == *reached);
    // Above a folder in the user's home only the way from the home on counts.
    const QString home = QDir(QDir::homePath()).canonicalPath();
    if (*reached == home || reached->startsWith(home + u'/'))
        return 0;
    for (QString folder = *reached;; folder = folder.section(u'/', 0, -2)) {
        if (folder.isEmpty())
            folder = QStringLiteral("/");
        struct stat status {};
        check(::lstat(native(folder).constData(), &status) == 0);
        const bool othersWrite = (status.st_mode & S_IWOTH) || aclLetsAnotherWrite(folder);
        check(!othersWrite || ((status.st_mode & S_ISVTX) && folder != *reached));
        if (folder == u"/")
            break;
    }
    return 0;
}
