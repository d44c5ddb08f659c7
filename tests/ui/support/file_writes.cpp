#include "support/file_writes.h"

#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace zorv::test {

FileWrites::FileWrites(const QString& path)
    : watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name(QFileInfo(path).fileName().toLocal8Bit())
{
    if (watch >= 0)
        inotify_add_watch(watch, QFileInfo(path).absolutePath().toLocal8Bit().constData(), IN_MOVED_TO | IN_CREATE);
}

FileWrites::~FileWrites()
{
    if (watch >= 0)
        ::close(watch);
}

int FileWrites::count()
{
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = watch >= 0 ? ::read(watch, buffer, sizeof buffer) : -1;
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::strcmp(event->name, name.constData()) == 0)
                ++seen;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return watch >= 0 ? seen : -1;
}

} // namespace zorv::test
