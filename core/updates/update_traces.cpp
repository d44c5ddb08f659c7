#include "core/updates/update_traces.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

namespace zorv::core {

QString updateTraceIn(const QString& folder)
{
    static const QRegularExpression trace(QStringLiteral("(?:\\.[2-9])?\\.old-update\\z|\\A\\..+\\.zorv-new\\z"));
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList found;
    while (walk.hasNext()) {
        walk.next();
        if (trace.match(walk.fileName()).hasMatch())
            found.append(QDir(folder).relativeFilePath(walk.filePath()));
    }
    found.sort();
    return found.value(0);
}

QString setAsideUnreadablePath(const QString& recordPath) { return recordPath + QStringLiteral(".unreadable"); }

} // namespace zorv::core
