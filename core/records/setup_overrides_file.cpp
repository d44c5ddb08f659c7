#include "core/records/setup_overrides.h"

#include "core/store/file_aside.h"
#include "core/store/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

namespace zorv::core {
namespace {

constexpr qint64 largestFile = 262144;
constexpr int longestAddress = 2048;
constexpr int longestMachine = 256;
constexpr int asideNames = 10;

QString dateText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime dateOf(const QJsonValue& value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toUTC();
}

} // namespace

SetupOverrides::Reading SetupOverrides::readBytes(const QByteArray& bytes)
{
    Reading reading;
    reading.whole = false;
    if (bytes.size() > largestFile)
        return reading;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    const QJsonValue servers = object.value(u"servers");
    const QJsonValue version = object.value(u"version");
    if (!document.isObject() || !version.isDouble() || version.toDouble() != 1 || !servers.isArray())
        return reading;
    const QJsonArray list = servers.toArray();
    reading.whole = list.size() <= mostNotes;
    for (const QJsonValue& element : list) {
        if (reading.notes.size() >= mostNotes)
            break;
        const QJsonObject server = element.toObject();
        Note note;
        note.address = server.value(u"address").toString();
        note.machine = server.value(u"machine").toString();
        note.since = dateOf(server.value(u"since"));
        note.doubtUntil = dateOf(server.value(u"doubtUntil"));
        note.queued = server.value(u"queued").toBool();
        const QUrl url(note.address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || note.address.size() > longestAddress
            || note.machine.size() > longestMachine || !note.since.isValid() || !note.doubtUntil.isValid()) {
            reading.whole = false;
            continue;
        }
        reading.notes.append(note);
    }
    return reading;
}

QByteArray SetupOverrides::fileBytes(const QList<Note>& notes)
{
    QJsonArray servers;
    for (const Note& note : notes) {
        servers.append(QJsonObject{{u"address"_qs, note.address},
                                   {u"machine"_qs, note.machine},
                                   {u"since"_qs, dateText(note.since)},
                                   {u"doubtUntil"_qs, dateText(note.doubtUntil)},
                                   {u"queued"_qs, note.queued}});
    }
    return QJsonDocument(QJsonObject{{u"version"_qs, 1}, {u"servers"_qs, servers}}).toJson(QJsonDocument::Compact);
}

SetupOverrides::Reading SetupOverrides::readFile(int tryCount) const
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return Reading{};
    QFile file(path);
    for (int tried = 1; !file.open(QIODevice::ReadOnly); ++tried) {
        if (tried >= tryCount)
            return Reading{{}, false};
        QThread::msleep(pause);
    }
    if (file.size() > largestFile)
        return Reading{{}, false};
    Reading reading = readBytes(file.read(largestFile + 1));
    const qint64 now = wallNow().toMSecsSinceEpoch();
    for (Note& note : reading.notes) {
        const qint64 ahead = note.doubtUntil.toMSecsSinceEpoch() - now;
        if (ahead > 0 && ahead <= 600000)
            note.steadyDeadline = deadlineOf(note.doubtUntil);
    }
    return reading;
}

void SetupOverrides::openAt(const QString& filePath)
{
    const QList<Note> taken = std::exchange(notes, {});
    path = filePath;
    const Reading reading = readFile(tries);
    unreadable = !reading.whole;
    setAsideAs.clear();
    merge(reading.notes);
    merge(taken);
    if (!taken.isEmpty())
        write();
}

void SetupOverrides::write()
{
    if (path.isEmpty())
        return;
    if (unreadable) {
        const Reading reading = readFile(1);
        merge(reading.notes);
        if (reading.whole) {
            unreadable = false;
        } else if (!setAside()) {
            writeTried = true;
            lastWriteDone = false;
            qWarning("Zorv: which servers' BIOS setup boot override may be set could not be written down: its file "
                     "could not be read, and could not be put aside");
            return;
        }
    }
    const QByteArray bytes = fileBytes(notes);
    writeTried = true;
    lastWriteDone = saveWhole(path, bytes).ok();
    if (!lastWriteDone)
        qWarning("Zorv: which servers' BIOS setup boot override may be set could not be written down");
}

base::Result<void> SetupOverrides::setAside()
{
    if (!unreadable)
        return {};
    if (!somethingAt(path)) {
        unreadable = false;
        return {};
    }
    const base::Result<QString> moved = moveAside(path, unreadableNames(path, QString(), asideNames));
    if (!moved)
        return base::Error("settings",
            "Zorv's note of which servers' BIOS setup boot override may be set could not be read when it started, "
            "and could not be put aside. Nothing is written over it.");
    setAsideAs = *moved;
    unreadable = false;
    qWarning("Zorv: which servers' BIOS setup boot override may be set could not be read whole: put aside as %s",
             qUtf8Printable(QDir::toNativeSeparators(setAsideAs)));
    return {};
}

QString SetupOverrides::unreadableWarning() const
{
    const QString name = QFileInfo(path).fileName();
    if (!setAsideAs.isEmpty())
        return QStringLiteral("Zorv could not read all of its note of which of this PC's servers may still boot into "
                              "their BIOS setup (%1). It is kept as it was, as %2 beside the settings, and a server "
                              "it names may say nothing of it on its card. Look at the boot override of this PC's "
                              "servers in their BMCs.")
            .arg(name, QFileInfo(setAsideAs).fileName());
    if (unreadable)
        return QStringLiteral("Zorv could not read all of its note of which of this PC's servers may still boot into "
                              "their BIOS setup (%1), and could not put it aside: another program may hold it. "
                              "Nothing is written over it, and no start into BIOS setup is sent until it can be read "
                              "or put aside. Look at the boot override of this PC's servers in their BMCs, or start "
                              "Zorv again.")
            .arg(name);
    return {};
}

} // namespace zorv::core
