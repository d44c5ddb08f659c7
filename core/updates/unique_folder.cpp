#include "core/updates/unique_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::core {

namespace {

constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

mode_t modeOf(bool userOnly) { return userOnly ? S_IRWXU : (S_IRWXU | S_IRWXG | S_IRWXO); }

} // namespace

QString makeUniqueFolder(const QString& parent, const QString& prefix, bool userOnly)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::system()->bounded(62)]);
        const QString path = QDir(parent).filePath(name);
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), modeOf(userOnly)) == 0) {
            // The umask may take rights away, never give: the mode is set as asked.
            if (userOnly && ::chmod(native.constData(), S_IRWXU) != 0) {
                ::rmdir(native.constData());
                return {};
            }
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

FolderTrouble makeFolder(const QString& path, bool userOnly)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return FolderTrouble::notMade;
        if (::mkdir(native.constData(), modeOf(userOnly)) != 0 && errno != EEXIST)
            return FolderTrouble::notMade;
        if (::lstat(native.constData(), &status) != 0)
            return FolderTrouble::notMade;
    }
    if (!S_ISDIR(status.st_mode))
        return FolderTrouble::notAFolder;
    if (!userOnly)
        return FolderTrouble::none;
    if (status.st_uid != ::geteuid())
        return FolderTrouble::anotherUsers;
    return ::chmod(native.constData(), S_IRWXU) == 0 ? FolderTrouble::none : FolderTrouble::notMade;
}

} // namespace zorv::core
