#include "core/profile.h"

#include "core/file_aside.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace zorv::core {
namespace {

constexpr qint64 copyLimit = 268435456;
constexpr int numberedNames = 999;

base::Error profileError(const QString& message)
{
    return base::Error(QStringLiteral("profile"), message);
}

// Whether a wanted name fits the copy: in the settings file's own folder, not taken, and
// named as a copy with that tag would be.
bool fitsAsCopy(const QString& settingsPath, const QString& prefix, const QString& wanted)
{
    if (wanted.isEmpty() || somethingAt(wanted))
        return false;
    const QFileInfo info(wanted);
    if (info.absolutePath() != QFileInfo(settingsPath).absolutePath())
        return false;
    const QString name = info.fileName();
    if (!name.startsWith(prefix) || !name.endsWith(u".bak"))
        return false;
    return name == prefix + u".bak" || name.mid(prefix.size(), 1) == u"-";
}

} // namespace

QString copyTag(CopyKind kind, const QString& label)
{
    return kind == CopyKind::Reset ? u"reset-" + label : label;
}

QString backupName(const QString& settingsPath, CopyKind kind, const QString& label)
{
    if (!isVersionText(label))
        return {};
    const QString stem = settingsPath + u'.' + copyTag(kind, label);
    const QString first = stem + u".bak";
    if (!somethingAt(first))
        return first;
    for (int number = 2; number <= numberedNames; ++number) {
        const QString name = stem + u'-' + QString::number(number) + u".bak";
        if (!somethingAt(name))
            return name;
    }
    const QString time = QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmsszzz");
    for (int number = 1;; ++number) {
        const QString name = stem + u'-' + time + u'-' + QString::number(number) + u".bak";
        if (!somethingAt(name))
            return name;
    }
}

base::Result<QString> keepCopy(const QString& settingsPath, CopyKind kind, const QString& label,
                               const QString& wantedPath)
{
    if (!isVersionText(label))
        return profileError(QStringLiteral("A copy of the settings is not named so."));
    if (!QFileInfo(settingsPath).isFile())
        return QString();

    QFile settings(settingsPath);
    if (!settings.open(QIODevice::ReadOnly) || settings.size() > copyLimit)
        return profileError(u"The settings could not be read for their copy: " + settings.errorString());
    const qint64 size = settings.size();
    const QByteArray bytes = settings.read(size);
    if (settings.error() != QFileDevice::NoError || bytes.size() < size)
        return profileError(QStringLiteral("The settings could not be read whole for their copy."));

    const QString prefix = QFileInfo(settingsPath).fileName() + u'.' + copyTag(kind, label);
    const QString path = fitsAsCopy(settingsPath, prefix, wantedPath)
                             ? wantedPath
                             : backupName(settingsPath, kind, label);
    QSaveFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
        return profileError(u"The copy of the settings could not be written: " + copy.errorString());

    const QList<QFileInfo> others = pruneCopies(settingsPath, kind, path);
    for (qsizetype i = 2; i < others.size(); ++i)
        QFile::remove(others[i].absoluteFilePath());
    return QFileInfo(path).absoluteFilePath();
}

QList<QFileInfo> pruneCopies(const QString& settingsPath, CopyKind kind, const QString& newCopyPath)
{
    static const QRegularExpression tagForm(QStringLiteral("\\A[0-9A-Za-z.+-]+\\z"));
    const QFileInfo settings(settingsPath);
    const QString prefix = settings.fileName() + u'.';
    const QString newCopy = QFileInfo(newCopyPath).absoluteFilePath();
    const QDir folder = settings.absoluteDir();

    QList<QFileInfo> kept;
    const QFileInfoList entries = folder.entryInfoList(
        {prefix + u"*.bak"}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString tag = name.mid(prefix.size(), name.size() - prefix.size() - 4);
        if (tag.startsWith(u"reset-") != (kind == CopyKind::Reset) || !tagForm.match(tag).hasMatch())
            continue;
        if (entry.absoluteFilePath().compare(newCopy, Qt::CaseInsensitive) == 0)
            continue;
        kept.append(entry);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    return kept;
}

} // namespace zorv::core
