#include "setup/folder_checks.h"

#include "core/updates/set_aside_record.h"
#include "core/updates/setup_marks.h"
#include "core/updates/update_traces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::setup {

namespace {

// The setup's own files in the install folder, which no package holds.
bool isOwnFile(const QString& name)
{
    return name == QLatin1String(core::setupHoldName) || name == QLatin1String(core::setAsideRecordName)
        || name == core::setAsideUnreadablePath(QLatin1String(core::setAsideRecordName));
}

void collect(const QDir& root, const QString& under, QStringList& into)
{
    const QDir here(root.filePath(under));
    for (const QString& entry : here.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString name = under.isEmpty() ? entry : under + u'/' + entry;
        const QFileInfo info(root.filePath(name));
        if (info.isDir() && !info.isSymLink())
            collect(root, name, into);
        else
            into.append(name);
    }
}

} // namespace

QStringList foreignNames(const QString& folder, const QStringList& names)
{
    QStringList all;
    collect(QDir(folder), QString(), all);
    QStringList foreign;
    for (const QString& name : std::as_const(all))
        if (!names.contains(name) && !isOwnFile(name))
            foreign.append(name);
    foreign.sort();
    return foreign;
}

bool removeNames(const QString& folder, const QStringList& foreign, const QStringList& names)
{
    const QDir root(folder);
    bool whole = true;
    QStringList ways;
    for (const QString& name : foreign) {
        whole = ::unlink(QFile::encodeName(root.filePath(name)).constData()) == 0 && whole;
        for (qsizetype slash = name.lastIndexOf(u'/'); slash > 0; slash = name.lastIndexOf(u'/', slash - 1))
            ways.append(name.left(slash));
    }
    ways.removeDuplicates();
    // The deepest first; a folder on the way to a file of the package stays.
    std::sort(ways.begin(), ways.end(), [](const QString& one, const QString& other) { return one.size() > other.size(); });
    for (const QString& way : std::as_const(ways))
        if (std::none_of(names.begin(), names.end(), [&way](const QString& name) { return name.startsWith(way + u'/'); }))
            ::rmdir(QFile::encodeName(root.filePath(way)).constData());
    return whole;
}

} // namespace zorv::setup
