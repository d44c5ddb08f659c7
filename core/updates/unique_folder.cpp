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

bool makeFolder(const QString& path, bool userOnly)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        if (::mkdir(native.constData(), modeOf(userOnly)) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &status) != 0)
            return false;
    }
    if (!S_ISDIR(status.st_mode))
        return false;
    if (!userOnly)
        return true;
    return status.st_uid == ::geteuid() && ::chmod(native.constData(), S_IRWXU) == 0;
}

} // namespace zorv::core
