#include "core/store/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::core {

namespace {

QString dataUnreadableMessage(const QString& path, int error)
{
    return QCoreApplication::translate("Data",
                                       "Zorv cannot read its data in %1 (the system says: %2). Nothing was "
                                       "changed. Make it readable for you again, then start Zorv.")
        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString checkDataFolder(const QString& settingsPath)
{
    const QString file = QFileInfo(settingsPath).absoluteFilePath();
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);

    struct stat status;
    if (::stat(folderName.constData(), &status) != 0)
        return errno == ENOENT ? QString() : dataUnreadableMessage(folder, errno);

    DIR* listing = ::opendir(folderName.constData());
    if (!listing)
        return dataUnreadableMessage(folder, errno);
    ::closedir(listing);

    // Non-blocking, so that a named pipe in the file's place cannot hold the start.
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return errno == ENOENT ? QString() : dataUnreadableMessage(file, errno);
    // A folder opens for reading here, but cannot be read as the settings.
    const bool isFolder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
    ::close(descriptor);
    return isFolder ? dataUnreadableMessage(file, EISDIR) : QString();
}

} // namespace zorv::core
