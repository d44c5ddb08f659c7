#include "core/store/file_aside.h"

#include "platform/move_file.h"

#include <QFileInfo>

namespace zorv::core {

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
        return name;
    }
    return base::Error("aside_full", "Every name to put the file under is taken.");
}

} // namespace zorv::core
