#include "core/store/own_folders.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <sys/stat.h>

namespace zorv::core {

bool makeOwnFolders(const QString& path)
{
    const QString whole = QDir::cleanPath(QDir(path).absolutePath());
    qsizetype end = 0;
    while (end < whole.size()) {
        end = whole.indexOf(u'/', end + 1);
        if (end < 0)
            end = whole.size();
        const QByteArray folder = QFile::encodeName(whole.first(end));
        if (::mkdir(folder.constData(), 0700) == 0)
            continue;
        struct stat seen {};
        if (errno != EEXIST || ::stat(folder.constData(), &seen) != 0 || !S_ISDIR(seen.st_mode))
            return false;
    }
    return true;
}

} // namespace zorv::core
