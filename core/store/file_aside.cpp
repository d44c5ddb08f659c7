#include "core/store/file_aside.h"

#include "platform/move_file.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::core {
namespace {

// A file put aside is kept as the user's alone, as it would be written now, whatever an earlier
// version let others read of it; a link put aside stays as it was, and so does what it names.
void keepForTheUserAlone(const QString& path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return;
    struct stat seen {};
    if (::fstat(file, &seen) == 0 && S_ISREG(seen.st_mode) && (seen.st_mode & 077) != 0)
        ::fchmod(file, seen.st_mode & 0700);
    ::close(file);
}

} // namespace

bool somethingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QStringList unreadableNames(const QString& stem, const QString& suffix, int count)
{
    QStringList names{stem + QStringLiteral(".unreadable") + suffix};
    for (int number = 2; number <= count; ++number)
        names.append(stem + QStringLiteral(".unreadable-") + QString::number(number) + suffix);
    return names;
}

base::Result<QString> moveAside(const QString& path, const QStringList& names)
{
    for (const QString& name : names) {
        if (somethingAt(name))
            continue;
        base::Result<void> moved = platform::moveFile(path, name);
        if (!moved)
            return moved.takeError();
        keepForTheUserAlone(name);
        return name;
    }
    return base::Error("aside_full", "Every name to put the file under is taken.");
}

} // namespace zorv::core
