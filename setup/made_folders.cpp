#include "setup/made_folders.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::setup {

namespace {

bool isFolder(const QByteArray& path)
{
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

bool MadeFolders::make(const QString& folder)
{
    // The missing ones, from the folder up to the first that is there.
    QStringList missing;
    for (QString at = QDir::cleanPath(folder); !at.isEmpty();) {
        struct stat status {};
        if (::stat(QFile::encodeName(at).constData(), &status) == 0) {
            if (!S_ISDIR(status.st_mode))
                return false;
            break;
        }
        if (errno != ENOENT)
            return false;
        missing.prepend(at);
        const qsizetype slash = at.lastIndexOf(u'/');
        at = slash > 0 ? at.left(slash) : QString();
    }
    for (const QString& path : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(path);
        // The mode asked leaves no write to the group or others: the umask and a default ACL
        // only ever take rights away from it.
        if (::mkdir(native.constData(), 0755) == 0)
            folders.append(path);
        else if (errno != EEXIST || !isFolder(native))
            return false;
    }
    return true;
}

void MadeFolders::removeEmpty()
{
    // Made later is deeper or beside: a folder that stays keeps those above it, whose removal fails.
    for (qsizetype i = folders.size() - 1; i >= 0; --i)
        if (::rmdir(QFile::encodeName(folders.at(i)).constData()) == 0)
            folders.removeAt(i);
}

} // namespace zorv::setup
