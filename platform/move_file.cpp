#include "platform/move_file.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::platform {
namespace {

base::Error failure(int error)
{
    return base::Error(QStringLiteral("move_file"), QString::fromLocal8Bit(std::strerror(error)));
}

// Closes a descriptor on every way out of the copy.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Copies the bytes of `from` into `to` (a fresh descriptor) and flushes them to disk.
int copyBytes(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        if (!writeAll(to, buffer, got))
            return errno;
    }
    return ::fsync(to) == 0 ? 0 : errno;
}

void syncFolderOf(const QByteArray& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

base::Result<void> copyAcross(const QByteArray& from, const QByteArray& to)
{
    Descriptor source{::open(from.constData(), O_RDONLY | O_CLOEXEC)};
    if (source.fd < 0)
        return failure(errno);
    struct stat about {};
    if (::fstat(source.fd, &about) != 0)
        return failure(errno);

    QByteArray temporary = to + ".XXXXXX";
    Descriptor copy{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (copy.fd < 0)
        return failure(errno);
    int error = copyBytes(source.fd, copy.fd);
    if (error == 0 && ::fchmod(copy.fd, about.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), to.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return failure(error);
    }
    syncFolderOf(to);
    if (::unlink(from.constData()) != 0) {
        // The file could not leave its place: take the copy back, so it exists once only.
        error = errno;
        ::unlink(to.constData());
        return failure(error);
    }
    syncFolderOf(from);
    return {};
}

} // namespace

base::Result<void> moveFile(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::rename(source.constData(), target.constData()) == 0) {
        syncFolderOf(target);
        return {};
    }
    if (errno != EXDEV)
        return failure(errno);
    return copyAcross(source, target);
}

} // namespace zorv::platform
