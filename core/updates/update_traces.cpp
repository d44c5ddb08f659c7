#include "core/updates/update_traces.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace zorv::core {

namespace {

const QRegularExpression& setAside()
{
    static const QRegularExpression pattern(QStringLiteral("(?:\\.[2-9])?\\.old-update\\z"));
    return pattern;
}

const QRegularExpression& writtenBeside()
{
    static const QRegularExpression pattern(QStringLiteral("\\A\\..+\\.zorv-new\\z"));
    return pattern;
}

} // namespace

QString updateTraceIn(const QString& folder) { return updateTracesIn(folder).value(0); }

QStringList updateTracesIn(const QString& folder)
{
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    QStringList found;
    while (walk.hasNext()) {
        walk.next();
        if (setAside().match(walk.fileName()).hasMatch() || writtenBeside().match(walk.fileName()).hasMatch())
            found.append(QDir(folder).relativeFilePath(walk.filePath()));
    }
    found.sort();
    return found;
}

QString tracesByHand(const QStringList& traces)
{
    const auto any = [&traces](const QRegularExpression& pattern) {
        return std::any_of(traces.begin(), traces.end(), [&pattern](const QString& name) {
            return pattern.match(QFileInfo(name).fileName()).hasMatch();
        });
    };
    const QString beside = QStringLiteral("remove each file that ends in .zorv-new: it was written beside its place, "
                                          "and the file in that place is whole");
    if (!any(setAside()))
        return beside;
    const QString back = QStringLiteral("rename each file that ends in .old-update back over its name to keep the "
                                        "earlier version, or remove them to keep the new one");
    return any(writtenBeside()) ? back + QStringLiteral("; and ") + beside : back;
}

QString setAsideUnreadablePath(const QString& recordPath) { return recordPath + QStringLiteral(".unreadable"); }

} // namespace zorv::core
