#include "core/alerts/incident_history.h"
#include "core/store/own_folders.h"
#include "core/store/file_aside.h"

#include "core/alerts/alert_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace zorv::core {

namespace {

constexpr qint64 largestHistory = 16 * 1024 * 1024;
constexpr int watchesRead = 10000;
constexpr int entriesRead = 11000;
constexpr int pausesRead = 10000;
constexpr int closedKept = 1000;
constexpr int textUnits = 256;
constexpr int retryAfterMs = 60000;

// A time member: a string, empty for no time; a text that does not parse breaks the file.
std::optional<QDateTime> timeMember(const QJsonObject& object, QStringView name)
{
    const QJsonValue value = object.value(name);
    if (!value.isString())
        return std::nullopt;
    if (value.toString().isEmpty())
        return QDateTime();
    const QDateTime time = utcTimeFrom(value.toString());
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QDateTime> validTimeMember(const QJsonObject& object, QStringView name)
{
    std::optional<QDateTime> time = timeMember(object, name);
    return time && time->isValid() ? time : std::nullopt;
}

std::optional<QString> nameMember(const QJsonObject& object)
{
    const QJsonValue value = object.value(u"name");
    if (!value.isString() || value.toString().size() > textUnits)
        return std::nullopt;
    return cleanIncidentName(value.toString());
}

bool isBadKind(const QString& kind) { return Incidents::isIncidentKind(kind) && kind != u"online"; }

std::optional<Incidents::Watch> watchFrom(const QJsonObject& object)
{
    Incidents::Watch watch;
    watch.scope = object.value(u"scope").toString();
    watch.key = object.value(u"key").toString();
    const std::optional<QString> name = nameMember(object);
    const QJsonValue held = object.value(u"held");
    const std::optional<QDateTime> muted = timeMember(object, u"muted");
    watch.state = object.value(u"state").toString();
    watch.held = held.toString();
    if (!isPlainIncidentText(watch.scope) || !isPlainIncidentText(watch.key) || !name || !held.isString() || !muted
        || !Incidents::isIncidentKind(watch.state) || (!watch.held.isEmpty() && !Incidents::isIncidentKind(watch.held)))
        return std::nullopt;
    watch.name = *name;
    watch.muted = *muted;
    watch.afterHold = true;
    return watch;
}

std::optional<Incidents::Entry> entryFrom(const QJsonObject& object)
{
    Incidents::Entry entry;
    entry.id = object.value(u"id").toString();
    const bool idFits = !entry.id.isEmpty() && entry.id.size() <= textUnits
        && std::none_of(entry.id.cbegin(), entry.id.cend(), [](QChar c) { return c.unicode() < 0x20; });
    const QJsonValue minutes = object.value(u"minutes");
    if (!idFits)
        return std::nullopt;
    if (!minutes.isUndefined()) {
        const double number = minutes.toDouble(-1);
        if (!minutes.isDouble() || std::trunc(number) != number || number < 0 || number > 1440)
            return std::nullopt;
        entry.minutes = int(number);
    }
    entry.scope = object.value(u"scope").toString();
    entry.key = object.value(u"key").toString();
    entry.state = object.value(u"state").toString();
    const std::optional<QString> name = nameMember(object);
    const std::optional<QDateTime> opened = validTimeMember(object, u"opened");
    const std::optional<QDateTime> changed = validTimeMember(object, u"changed");
    const std::optional<QDateTime> closed = timeMember(object, u"closed");
    const QJsonValue ack = object.value(u"ack");
    const QJsonValue removed = object.value(u"removed");
    if (!isPlainIncidentText(entry.scope) || !isPlainIncidentText(entry.key) || !name || !isBadKind(entry.state)
        || !opened || !changed || !closed || !ack.isBool() || !removed.isBool())
        return std::nullopt;
    entry.name = *name;
    entry.opened = *opened;
    entry.changed = *changed;
    entry.closed = *closed;
    entry.ack = ack.toBool();
    entry.removed = removed.toBool();
    return entry;
}

QString watchKey(const QString& scope, const QString& key) { return scope + u'\n' + key; }

} // namespace

bool isPlainIncidentText(const QString& text)
{
    return !text.isEmpty() && text.size() <= textUnits
        && std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20; });
}

QString cleanIncidentName(const QString& name)
{
    QString cleaned = name.left(textUnits);
    for (QChar& c : cleaned) {
        if (c.unicode() < 0x20)
            c = u' ';
    }
    return cleaned;
}

void sortAndTrimIncidents(QList<Incidents::Entry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Incidents::Entry& a, const Incidents::Entry& b) { return a.changed > b.changed; });
    int closed = 0;
    entries.removeIf([&closed](const Incidents::Entry& entry) {
        return entry.closed.isValid() && ++closed > closedKept;
    });
}

std::optional<IncidentHistory> readIncidentHistory(const QByteArray& bytes)
{
    const QJsonObject top = QJsonDocument::fromJson(bytes).object();
    const QJsonValue version = top.value(u"version");
    const QJsonValue watchList = top.value(u"watches");
    const QJsonValue entryList = top.value(u"entries");
    const QJsonValue pauseList = top.value(u"pauses");
    if (!version.isDouble() || version.toDouble() != 1 || !watchList.isArray() || !entryList.isArray()
        || !pauseList.isObject() || watchList.toArray().size() > watchesRead
        || entryList.toArray().size() > entriesRead || pauseList.toObject().size() > pausesRead)
        return std::nullopt;

    IncidentHistory history;
    for (const QJsonValue element : watchList.toArray()) {
        std::optional<Incidents::Watch> watch = watchFrom(element.toObject());
        if (!watch)
            return std::nullopt;
        const QString id = watchKey(watch->scope, watch->key);
        if (history.watches.contains(id))
            return std::nullopt;
        history.watches.insert(id, std::move(*watch));
    }

    QSet<QString> ids;
    QSet<QString> open;
    for (const QJsonValue element : entryList.toArray()) {
        std::optional<Incidents::Entry> entry = entryFrom(element.toObject());
        if (!entry || ids.contains(entry->id))
            return std::nullopt;
        ids.insert(entry->id);
        if (!entry->closed.isValid()) {
            const QString id = watchKey(entry->scope, entry->key);
            const auto watch = history.watches.constFind(id);
            if (entry->removed || open.contains(id) || watch == history.watches.constEnd()
                || watch->state != entry->state)
                return std::nullopt;
            open.insert(id);
        }
        history.entries.append(std::move(*entry));
    }

    const QJsonObject pauses = pauseList.toObject();
    for (auto it = pauses.constBegin(); it != pauses.constEnd(); ++it) {
        if (!isPlainIncidentText(it.key()) || !it.value().isString())
            return std::nullopt;
        const QString text = it.value().toString();
        const QDateTime end = text.isEmpty() ? QDateTime() : utcTimeFrom(text);
        if (!text.isEmpty() && !end.isValid())
            return std::nullopt;
        history.pauses.insert(it.key(), end);
    }

    for (auto it = history.watches.constBegin(); it != history.watches.constEnd(); ++it) {
        if (it->state != u"online" && !open.contains(it.key()))
            return std::nullopt;
    }
    sortAndTrimIncidents(history.entries);
    return history;
}

QByteArray incidentHistoryText(const QHash<QString, Incidents::Watch>& watches,
                               const QList<Incidents::Entry>& entries, const QHash<QString, QDateTime>& pauses)
{
    QJsonArray watchList;
    for (const Incidents::Watch& watch : watches) {
        if (watch.state.isEmpty())
            continue;
        watchList.append(QJsonObject{{u"scope"_qs, watch.scope},
                                     {u"key"_qs, watch.key},
                                     {u"name"_qs, watch.name},
                                     {u"state"_qs, watch.state},
                                     {u"held"_qs, watch.held},
                                     {u"muted"_qs, utcTimeText(watch.muted)}});
    }
    QJsonArray entryList;
    for (const Incidents::Entry& entry : entries) {
        QJsonObject object{{u"id"_qs, entry.id},
                           {u"scope"_qs, entry.scope},
                           {u"key"_qs, entry.key},
                           {u"name"_qs, entry.name},
                           {u"state"_qs, entry.state},
                           {u"opened"_qs, utcTimeText(entry.opened)},
                           {u"changed"_qs, utcTimeText(entry.changed)},
                           {u"closed"_qs, utcTimeText(entry.closed)},
                           {u"ack"_qs, entry.ack},
                           {u"removed"_qs, entry.removed}};
        if (entry.minutes > 0)
            object.insert(u"minutes", entry.minutes);
        entryList.append(object);
    }
    QJsonObject pauseList;
    for (auto it = pauses.constBegin(); it != pauses.constEnd(); ++it)
        pauseList.insert(it.key(), utcTimeText(it.value()));
    const QJsonObject top{
        {u"entries"_qs, entryList}, {u"pauses"_qs, pauseList}, {u"version"_qs, 1}, {u"watches"_qs, watchList}};
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

void Incidents::load()
{
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestHistory) {
        markUnreadable();
        return;
    }
    std::optional<IncidentHistory> history = readIncidentHistory(file.read(largestHistory + 1));
    if (!history) {
        markUnreadable();
        return;
    }
    watches = std::move(history->watches);
    entries = std::move(history->entries);
    pauses = std::move(history->pauses);
}

void Incidents::markUnreadable()
{
    unreadable = true;
    trouble = tr("Saved incident history could not be read. It has been kept unchanged.");
    watches.clear();
    entries.clear();
    pauses.clear();
}

bool Incidents::save()
{
    saveTimer->stop();
    if (!dirty)
        return !unreadable;
    if (unreadable)
        return false;
    const QByteArray text = incidentHistoryText(watches, entries, pauses);
    const bool written = text.size() <= largestHistory && makeOwnFolders(QFileInfo(path).absolutePath())
        && writeWholeFile(path, text);
    if (!written) {
        trouble = tr("Incident history could not be saved. Monitoring continues; saving will be retried.");
        saveTimer->start(retryAfterMs);
        Q_EMIT changed();
        return false;
    }
    dirty = false;
    trouble.clear();
    Q_EMIT changed();
    return true;
}

bool Incidents::repair()
{
    if (!unreadable)
        return true;
    const QString aside = path + u".damaged-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!moveAside(path, {aside}).ok()) {
        trouble = tr("The unreadable history could not be kept as a backup. No file was replaced.");
        Q_EMIT changed();
        return false;
    }
    unreadable = false;
    dirty = true;
    return save();
}

} // namespace zorv::core
