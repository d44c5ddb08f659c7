#include "core/alerts/alert_pictures.h"
#include "core/store/own_folders.h"

#include "core/alerts/alert_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace zorv::core {

namespace {

constexpr qint64 largestPicture = 32 * 1024 * 1024;

const QRegularExpression& machinePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{1,64}\\z"));
    return pattern;
}

const QRegularExpression& stampPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{1,16}\\z"));
    return pattern;
}

QString pictureName(const QString& machine, const QString& stamp) { return machine + u'-' + stamp + u".jpg"; }

// Deletes the machine's pictures other than the one named kept.
void dropOlderPictures(QDir dir, const QString& machine, const QString& kept)
{
    const QStringList names = dir.entryList({machine + u"-*.jpg"}, QDir::Files);
    for (const QString& name : names) {
        if (name == kept)
            continue;
        const QString stamp = name.mid(machine.size() + 1).chopped(4);
        if (isPictureStamp(stamp))
            dir.remove(name);
    }
}

} // namespace

bool isPictureMachine(const QString& machine) { return machinePattern().match(machine).hasMatch(); }

bool isPictureStamp(const QString& stamp) { return stampPattern().match(stamp).hasMatch(); }

QList<ScreenWatch::Event> keepAlertPictures(const QString& folder, QList<ScreenWatch::Event> events,
                                            const QHash<QString, ScreenWatch::Seen>& pictures,
                                            const QHash<QString, QString>& stamps)
{
    QDir dir(folder);
    makeOwnFolders(folder);
    for (ScreenWatch::Event& event : events) {
        const QString key = event.machine + u'\n' + event.watch;
        const auto picture = pictures.constFind(key);
        const QString stamp = stamps.value(key);
        if (event.back || picture == pictures.constEnd() || stamp.isEmpty() || !isPictureMachine(event.machine))
            continue;
        const QString name = pictureName(event.machine, stamp);
        if (!writeWholeFile(dir.filePath(name), picture->picture))
            continue;
        event.stamp = stamp;
        event.pictureAt = picture->at;
        dropOlderPictures(dir, event.machine, name);
    }
    return events;
}

void pruneAlertPictures(const QString& folder, const QSet<QString>& forgotten, bool ageCheck,
                        const QDateTime& cutOff)
{
    QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        const QString machine = name.section(u'-', 0, 0);
        if (forgotten.contains(machine) || (ageCheck && file.lastModified().toUTC() < cutOff))
            dir.remove(name);
    }
}

std::optional<QByteArray> readAlertPicture(const QString& folder, const QString& machine, const QString& stamp)
{
    QFile file(QDir(folder).filePath(pictureName(machine, stamp)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    if (size <= 0 || size > largestPicture)
        return std::nullopt;
    QByteArray bytes = file.read(largestPicture + 1);
    if (bytes.isEmpty() || bytes.size() > largestPicture)
        return std::nullopt;
    return bytes;
}

} // namespace zorv::core
