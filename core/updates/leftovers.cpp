#include "core/updates/leftovers.h"

#include "core/updates/update_words.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace zorv::core {

namespace {

enum class Kind { other, file, folder };

struct Entry {
    Kind kind = Kind::other;
    QDateTime modified;
};

// The entry itself, never what a link points to: a link, a device or anything else that is
// neither a file nor a folder is no plain entry.
Entry look(const QString& path)
{
    struct stat status {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &status) != 0)
        return {};
    const Kind kind = S_ISREG(status.st_mode) ? Kind::file : S_ISDIR(status.st_mode) ? Kind::folder : Kind::other;
    return {kind, QDateTime::fromSecsSinceEpoch(status.st_mtim.tv_sec, Qt::UTC)};
}

bool oldEnough(const Entry& entry, const QDateTime& now, int days)
{
    return entry.modified.isValid() && (days <= 0 || entry.modified.toLocalTime().date().daysTo(now.toLocalTime().date()) >= days);
}

QRegularExpression namePattern(const QString& prefix)
{
    return QRegularExpression(QStringLiteral("\\A") + QRegularExpression::escape(prefix)
                              + QStringLiteral("[A-Za-z0-9]{6}\\z"));
}

constexpr QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The folder's content, each folder's own content before it, when every entry is plain and
// old enough; false at the first that is not.
bool walkOld(const QString& folder, const QDateTime& now, int days, QStringList& order)
{
    QDir dir(folder);
    const QStringList names = dir.entryList(everything, QDir::Name);
    if (!dir.exists())
        return false;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const Entry entry = look(path);
        if (entry.kind == Kind::other || !oldEnough(entry, now, days))
            return false;
        if (entry.kind == Kind::folder && !walkOld(path, now, days, order))
            return false;
        order.append(path);
    }
    return true;
}

int removeTemporaryFolders(const QString& folder, const QDateTime& now, int days)
{
    const QRegularExpression pattern = namePattern(QLatin1String(setupTempPrefix));
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QLatin1String(setupTempPrefix) + u'*'},
                                            QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const Entry entry = look(path);
        QStringList order;
        if (!pattern.match(name).hasMatch() || entry.kind != Kind::folder || !oldEnough(entry, now, days)
            || !walkOld(path, now, days, order))
            continue;
        bool whole = true;
        for (const QString& one : std::as_const(order))
            whole = (look(one).kind == Kind::folder ? QDir().rmdir(one) : QFile::remove(one)) && whole;
        if (whole && QDir().rmdir(path))
            ++removed;
    }
    return removed;
}

bool isKnownPair(const QString& prefix, const QString& fileName)
{
    if (prefix == QLatin1String("update-"))
        return fileName == packageFileName(Packaging::portable) || fileName == packageFileName(Packaging::setup);
    return prefix == QLatin1String("zorv-setup-") && fileName == QLatin1String("zorv-setup");
}

} // namespace

int removeLeftovers(const QString& folder, const QString& prefix, const QString& fileName, const QDateTime& now,
                    int days)
{
    if (!now.isValid() || folder.isEmpty() || look(folder).kind != Kind::folder)
        return 0;
    if (prefix == QLatin1String(setupTempPrefix) && fileName.isEmpty())
        return removeTemporaryFolders(folder, now, days);
    if (!isKnownPair(prefix, fileName))
        return 0;
    const QRegularExpression pattern = namePattern(prefix);
    const QDir dir(folder);
    int removed = 0;
    for (const QString& name : dir.entryList({prefix + u'*'}, QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        const Entry entry = look(path);
        if (!pattern.match(name).hasMatch() || entry.kind != Kind::folder || !oldEnough(entry, now, days))
            continue;
        const QStringList content = QDir(path).entryList(everything);
        const QString file = QDir(path).filePath(fileName);
        const Entry held = look(file);
        if (content != QStringList{fileName} || held.kind != Kind::file || !oldEnough(held, now, days))
            continue;
        if (QFile::remove(file) && QDir().rmdir(path))
            ++removed;
    }
    return removed;
}

} // namespace zorv::core
