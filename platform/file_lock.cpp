#include "platform/file_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorv::platform {

FileLock::FileLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    descriptor = ::open(name.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    int answer;
    do {
        answer = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (answer != 0 && errno == EINTR);
    if (answer == 0) {
        result = Outcome::Held;
        return;
    }
    const int error = errno;
    why = QString::fromLocal8Bit(std::strerror(error));
    result = error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
    ::close(descriptor);
    descriptor = -1;
}

FileLock::~FileLock()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace zorv::platform
