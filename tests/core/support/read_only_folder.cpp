#include "read_only_folder.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool setImmutable(const QByteArray& path, bool on)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

bool refusesNewFiles(const QString& folder)
{
    QFile probe(folder + QStringLiteral("/.probe"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        return false;
    }
    return true;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : folder(path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::geteuid() == 0)
        immutable = setImmutable(name, true);
    else
        ::chmod(name.constData(), 0555);
    refusing = refusesNewFiles(folder);
}

void ReadOnlyFolder::release()
{
    if (released)
        return;
    released = true;
    const QByteArray name = QFile::encodeName(folder);
    if (immutable)
        setImmutable(name, false);
    else
        ::chmod(name.constData(), 0755);
}

ReadOnlyFolder::~ReadOnlyFolder() { release(); }
