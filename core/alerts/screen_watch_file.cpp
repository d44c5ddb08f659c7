#include "core/alerts/screen_watch_file.h"
#include "core/store/own_folders.h"

#include "core/alerts/alert_files.h"
#include "core/alerts/alert_pictures.h"
#include "core/rules/watch_minutes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zorv::core {

namespace {

constexpr qint64 largestFile = 1000000;
constexpr int machinesRead = 10000;
constexpr int eventsRead = 20;

QString fileIn(const QString& folder) { return QDir(folder).filePath(QStringLiteral("screens.json")); }

bool isWatchKind(const QString& kind) { return kind == u"no_signal" || kind == u"unchanged"; }

QDateTime timeFrom(const QJsonValue& value) { return utcTimeFrom(value.toString()); }

// A whole number small enough to be held exactly; 0 for anything else.
qint64 wholeNumber(const QJsonValue& value)
{
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return 0;
    return qint64(number);
}

std::optional<ScreenWatch::Event> eventFromJson(const QString& machine, const QJsonValue& element)
{
    const QJsonObject object = element.toObject();
    ScreenWatch::Event event;
    event.machine = machine;
    event.watch = object.value(u"watch").toString();
    event.at = timeFrom(object.value(u"at"));
    event.stamp = object.value(u"stamp").toString();
    if (!isWatchKind(event.watch) || !event.at.isValid() || (!event.stamp.isEmpty() && !isPictureStamp(event.stamp)))
        return std::nullopt;
    event.back = object.value(u"back").toBool(false);
    event.minutes = clampWatchMinutes(wholeNumber(object.value(u"minutes")));
    event.lasted = std::max<qint64>(wholeNumber(object.value(u"lasted")), 0);
    event.pictureAt = timeFrom(object.value(u"pictureAt"));
    return event;
}

QJsonObject eventToJson(const ScreenWatch::Event& event)
{
    return QJsonObject{{u"watch"_qs, event.watch},
                       {u"back"_qs, event.back},
                       {u"minutes"_qs, event.minutes},
                       {u"lasted"_qs, double(event.lasted)},
                       {u"at"_qs, utcTimeText(event.at)},
                       {u"stamp"_qs, event.stamp},
                       {u"pictureAt"_qs, utcTimeText(event.pictureAt)}};
}

QHash<QString, ScreenWatch::Screen> readWatchesFile(const QString& folder)
{
    QFile file(fileIn(folder));
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return {};
    return readScreenWatches(file.read(largestFile));
}

} // namespace

QHash<QString, ScreenWatch::Screen> readScreenWatches(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject top = document.object();
    const QJsonValue version = top.value(u"version");
    if (!document.isObject() || !version.isDouble() || version.toDouble() != 1)
        return {};
    QHash<QString, ScreenWatch::Screen> read;
    const QJsonObject machines = top.value(u"machines").toObject();
    for (auto member = machines.constBegin(); member != machines.constEnd() && read.size() < machinesRead;
         ++member) {
        const QString machine = member.key();
        if (!isPictureMachine(machine))
            continue;
        const QJsonObject kept = member.value().toObject();
        ScreenWatch::Screen screen;
        for (const QJsonValue kind : kept.value(u"told").toArray()) {
            if (isWatchKind(kind.toString()))
                screen.told.insert(kind.toString());
        }
        for (const QJsonValue element : kept.value(u"said").toArray()) {
            if (screen.said.size() >= eventsRead)
                break;
            if (std::optional<ScreenWatch::Event> event = eventFromJson(machine, element))
                screen.said.append(*event);
        }
        read.insert(machine, std::move(screen));
    }
    return read;
}

QByteArray screenWatchesText(const QHash<QString, ScreenWatch::Screen>& screens)
{
    QJsonObject machines;
    for (auto it = screens.constBegin(); it != screens.constEnd(); ++it) {
        if (it->told.isEmpty() && it->said.isEmpty())
            continue;
        QStringList told(it->told.constBegin(), it->told.constEnd());
        told.sort(Qt::CaseSensitive);
        QJsonArray said;
        for (const ScreenWatch::Event& event : it->said)
            said.append(eventToJson(event));
        machines.insert(it.key(), QJsonObject{{u"told"_qs, QJsonArray::fromStringList(told)}, {u"said"_qs, said}});
    }
    const QJsonObject top{{u"version"_qs, 1}, {u"machines"_qs, machines}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

void ScreenWatch::keepIn(const QString& given)
{
    folder = given;
    readingBack = !folder.isEmpty();
    if (folder.isEmpty())
        return;
    QPointer<ScreenWatch> self(this);
    onFileThread([self, folder = folder] {
        QHash<QString, Screen> read = readWatchesFile(folder);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, folder, read = std::move(read)]() mutable {
                if (self)
                    self->afterReadingBack(folder, std::move(read));
            },
            Qt::QueuedConnection);
    });
}

void ScreenWatch::afterReadingBack(const QString& folderRead, QHash<QString, Screen> read)
{
    if (!readingBack || folderRead != folder)
        return;
    readingBack = false;
    for (const QString& machine : std::as_const(forgottenWhileReading))
        read.remove(machine);
    forgottenWhileReading.clear();
    for (auto it = read.begin(); it != read.end(); ++it) {
        if (!screens.contains(it.key()))
            screens.insert(it.key(), std::move(*it));
    }
    if (writeAfterReading) {
        writeAfterReading = false;
        write();
    }
    Q_EMIT readBack();
}

void ScreenWatch::write()
{
    if (folder.isEmpty())
        return;
    if (readingBack) {
        writeAfterReading = true;
        return;
    }
    onFileThread([folder = folder, text = screenWatchesText(screens)] {
        makeOwnFolders(folder);
        writeWholeFile(fileIn(folder), text);
    });
}

void ScreenWatch::pruneWhenDue(qint64 now)
{
    QSet<QString> gone;
    gone.swap(forgotten);
    if (folder.isEmpty())
        return;
    const bool due = !lastPrune || now - *lastPrune >= paces.pruneEvery;
    if (due)
        lastPrune = now;
    if (!due && gone.isEmpty())
        return;
    const QDateTime cutOff = wallNow().addMSecs(-qint64(paces.keepDays) * paces.day);
    onFileThread([folder = folder, gone = std::move(gone), due, cutOff] {
        pruneAlertPictures(folder, gone, due, cutOff);
    });
}

void ScreenWatch::askPicture(const QString& machine, const QString& stamp,
                             std::function<void(std::optional<QByteArray>)> answer)
{
    if (folder.isEmpty() || !isPictureMachine(machine) || !isPictureStamp(stamp)) {
        QTimer::singleShot(0, this, [answer = std::move(answer)] { answer(std::nullopt); });
        return;
    }
    QPointer<ScreenWatch> self(this);
    onFileThread([self, folder = folder, machine, stamp, answer = std::move(answer)] {
        std::optional<QByteArray> picture = readAlertPicture(folder, machine, stamp);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, answer, picture = std::move(picture)] {
                if (self)
                    answer(picture);
            },
            Qt::QueuedConnection);
    });
}

ScreenWatch::~ScreenWatch()
{
    gone->store(true);
    if (fileThread->waitForDone(paces.waitAtEnd < 1 ? 0 : paces.waitAtEnd))
        return;
    qWarning("Zorv: the screen watches' files were still being read or written as they went: "
             "left to end by themselves");
    if (QCoreApplication* application = QCoreApplication::instance())
        fileThread->setParent(application);
    else
        fileThread->waitForDone(-1);
}

} // namespace zorv::core
