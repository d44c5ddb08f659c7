#include "setup/folder_checks.h"

#include "core/updates/set_aside_record.h"
#include "core/updates/setup_marks.h"
#include "core/updates/update_traces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace zorv::setup {

namespace {

bool othersWrite(const struct stat& status) { return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

bool ownedHere(const struct stat& status) { return status.st_uid == ::geteuid() || status.st_uid == 0; }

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

QString unsafeFolder(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    // The folders as the system reaches them: the deepest one there, resolved, and what is
    // still to be made below it.
    QString there = clean;
    QString below;
    while (!QFileInfo::exists(there) && there != QLatin1String("/")) {
        below = QFileInfo(there).fileName() + (below.isEmpty() ? QString() : u'/' + below);
        there = QFileInfo(there).absolutePath();
    }
    const QString resolved = QFileInfo(there).canonicalFilePath();
    if (resolved.isEmpty())
        return QStringLiteral("%1 cannot be looked at").arg(there);
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const bool inHome = !home.isEmpty() && (resolved == home || resolved.startsWith(home + u'/'));
    const QString stop = inHome ? home : QStringLiteral("/");
    // Whether the folder on the way below is this user's or the system's (no other user may
    // rename or remove it in a sticky parent); a folder still to be made will be this user's.
    bool belowIsOwn = true;
    bool first = below.isEmpty();
    for (QString at = resolved;; at = QFileInfo(at).absolutePath()) {
        struct stat status {};
        if (::lstat(QFile::encodeName(at).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
            return QStringLiteral("%1 is no folder").arg(at);
        if (!ownedHere(status))
            return QStringLiteral("%1 belongs to another user").arg(at);
        if (othersWrite(status) && (first || !(status.st_mode & S_ISVTX) || !belowIsOwn))
            return QStringLiteral("others may write to %1").arg(at);
        belowIsOwn = ownedHere(status);
        first = false;
        if (at == stop || at == QLatin1String("/"))
            break;
    }
    return {};
}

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
