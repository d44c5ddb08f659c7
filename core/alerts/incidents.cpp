#include "core/alerts/incidents.h"

#include "core/alerts/incident_history.h"
#include "core/rules/watch_minutes.h"

#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace zorv::core {

namespace {

constexpr int watchesHeld = 10000;
constexpr int scopesHeld = 10000;
constexpr qint64 pauseSeconds = 3600;
constexpr qint64 holdSeconds = 120;
constexpr int saveAfterMs = 250;

const QString online = QStringLiteral("online");

QString watchKey(const QString& scope, const QString& key) { return scope + u'\n' + key; }

Incidents::Watch newWatch(const QString& scope, const QString& key, const QString& name, const QString& state)
{
    Incidents::Watch watch;
    watch.scope = scope;
    watch.key = key;
    watch.name = cleanIncidentName(name);
    watch.state = state;
    return watch;
}

} // namespace

Incidents::Incidents(const QString& where, std::function<QDateTime()> givenClock, QObject* parent)
    : QObject(parent), path(where), clock(std::move(givenClock)), saveTimer(new QTimer(this))
{
    saveTimer->setSingleShot(true);
    connect(saveTimer, &QTimer::timeout, this, &Incidents::save);
    load();
}

Incidents::~Incidents() { save(); }

QDateTime Incidents::now() const { return (clock ? clock() : QDateTime::currentDateTimeUtc()).toUTC(); }

bool Incidents::isScreenKind(const QString& kind) { return kind == u"screen-no_signal" || kind == u"screen-unchanged"; }

bool Incidents::isIncidentKind(const QString& kind)
{
    return kind == u"online" || kind == u"offline" || kind == u"no_signal" || kind == u"auth" || kind == u"error"
        || kind == u"busy" || kind == u"health-warning" || kind == u"health-critical" || isScreenKind(kind);
}

void Incidents::markChanged()
{
    dirty = true;
    if (!saveTimer->isActive())
        saveTimer->start(saveAfterMs);
    Q_EMIT changed();
}

void Incidents::sortAndTrim() { sortAndTrimIncidents(entries); }

Incidents::Entry* Incidents::openEntryOf(const QString& scope, const QString& key)
{
    for (Entry& entry : entries) {
        if (entry.scope == scope && entry.key == key && !entry.closed.isValid())
            return &entry;
    }
    return nullptr;
}

void Incidents::applyState(Watch& watch)
{
    Entry* open = openEntryOf(watch.scope, watch.key);
    const QDateTime at = now();
    if (watch.state == online) {
        if (open) {
            open->closed = at;
            open->changed = at;
        }
        return;
    }
    if (open) {
        open->name = watch.name;
        open->state = watch.state;
        open->changed = at;
        open->ack = false;
        return;
    }
    Entry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.scope = watch.scope;
    entry.key = watch.key;
    entry.name = watch.name;
    entry.state = watch.state;
    entry.opened = at;
    entry.changed = at;
    entries.append(entry);
}

QDateTime Incidents::pausedUntil(const QString& scope, const QString& key) const
{
    const QDateTime own = watches.value(watchKey(scope, key)).muted;
    const QDateTime scopeWide = pauses.value(scope);
    return own > scopeWide ? own : scopeWide;
}

bool Incidents::isPaused(const QString& scope, const QString& key) const
{
    const QDateTime until = pausedUntil(scope, key);
    return until.isValid() && until > now();
}

QList<Incidents::Sighting> Incidents::watch(const QString& scope, const QList<Sighting>& sightings)
{
    QList<Sighting> told;
    if (!isPlainIncidentText(scope))
        return told;
    const QDateTime at = now();
    const QDateTime holdEnd = holds.value(scope);
    bool anyChange = false;
    QSet<QString> seen;
    for (const Sighting& sighting : sightings) {
        if (!isPlainIncidentText(sighting.key) || seen.contains(sighting.key))
            continue;
        seen.insert(sighting.key);
        const QString id = watchKey(scope, sighting.key);
        auto found = watches.find(id);
        if (found == watches.end()) {
            if (watches.size() >= watchesHeld) {
                trouble = tr("The incident monitoring limit has been reached.");
                Q_EMIT changed();
                continue;
            }
            found = watches.insert(id, newWatch(scope, sighting.key, sighting.name, {}));
        }
        Watch& w = *found;
        const QString name = cleanIncidentName(sighting.name);
        if (name != w.name) {
            w.name = name;
            anyChange = true;
        }
        if (!isIncidentKind(sighting.state)) {
            w.pending.clear();
            w.pendingCount = 0;
            continue;
        }
        const bool paused = isPaused(scope, sighting.key);
        if (sighting.state == w.state) {
            w.pending.clear();
            w.pendingCount = 0;
            w.afterHold = false;
        } else {
            if (w.afterHold && holdEnd.isValid() && at < holdEnd)
                continue;
            w.pendingCount = sighting.state == w.pending ? w.pendingCount + 1 : 1;
            w.pending = sighting.state;
            if (w.pendingCount < 2)
                continue;
            const QString old = w.state;
            w.state = sighting.state;
            w.pending.clear();
            w.pendingCount = 0;
            w.afterHold = false;
            applyState(w);
            anyChange = true;
            // A machine's first state is recorded, never notified nor held.
            if (!old.isEmpty()) {
                if (paused) {
                    if (w.held.isEmpty())
                        w.held = old;
                } else if (w.held.isEmpty()) {
                    told.append({w.key, w.name, w.state});
                }
            }
        }
        // Once a pause is over, what changed during it is told once, if it still differs.
        if (!paused && !w.held.isEmpty()) {
            if (w.held != w.state)
                told.append({w.key, w.name, w.state});
            w.held.clear();
            anyChange = true;
        }
    }
    for (Watch& w : watches) {
        if (w.scope == scope && !seen.contains(w.key)) {
            w.pending.clear();
            w.pendingCount = 0;
        }
    }
    if (anyChange) {
        sortAndTrim();
        markChanged();
    }
    return told;
}

bool Incidents::record(const QString& scope, const QString& key, const QString& name, const QString& kind,
                       bool back, int minutes)
{
    if (!isPlainIncidentText(scope) || !isPlainIncidentText(key) || (kind != u"no_signal" && kind != u"unchanged"))
        return false;
    const QString screenKey = key + u'#' + kind;
    const QString id = watchKey(scope, screenKey);
    auto found = watches.find(id);
    if (found == watches.end()) {
        if (back || watches.size() >= watchesHeld)
            return false;
        found = watches.insert(id, newWatch(scope, screenKey, name, online));
    }
    Watch& w = *found;
    w.name = cleanIncidentName(name);
    w.pending.clear();
    w.pendingCount = 0;
    w.afterHold = false;
    w.state = back ? online : u"screen-" + kind;
    applyState(w);
    if (!back) {
        if (Entry* open = openEntryOf(scope, screenKey))
            open->minutes = clampWatchMinutes(minutes);
    }
    sortAndTrim();
    markChanged();
    return !isPaused(scope, key) && !isPaused(scope, screenKey);
}

void Incidents::keepOnly(const QString& scope, const QSet<QString>& keys)
{
    bool anyChange = false;
    for (auto it = watches.begin(); it != watches.end();) {
        if (it->scope == scope && !keys.contains(it->key)) {
            it = watches.erase(it);
            anyChange = true;
        } else {
            ++it;
        }
    }
    const QDateTime at = now();
    for (Entry& entry : entries) {
        if (entry.scope == scope && !entry.closed.isValid() && !keys.contains(entry.key)) {
            entry.closed = at;
            entry.changed = at;
            entry.removed = true;
            anyChange = true;
        }
    }
    if (anyChange) {
        sortAndTrim();
        markChanged();
    }
}

bool Incidents::acknowledge(const QString& scope, const QString& id)
{
    for (Entry& entry : entries) {
        if (entry.scope == scope && entry.id == id && !entry.ack) {
            entry.ack = true;
            markChanged();
            return true;
        }
    }
    return false;
}

void Incidents::pause(const QString& scope, const QString& key, bool on)
{
    if (!isPlainIncidentText(scope))
        return;
    const QDateTime end = on ? now().addSecs(pauseSeconds) : QDateTime();
    if (key.isEmpty()) {
        if (!pauses.contains(scope) && pauses.size() >= scopesHeld)
            return;
        pauses.insert(scope, end);
    } else {
        const auto found = watches.find(watchKey(scope, key));
        if (found == watches.end())
            return;
        found->muted = end;
    }
    markChanged();
}

void Incidents::holdOff(const QString& scope)
{
    if (!isPlainIncidentText(scope))
        return;
    const QDateTime at = now();
    if (!holds.contains(scope) && holds.size() >= scopesHeld) {
        holds.removeIf([&at](const auto& hold) { return !(hold.value() > at); });
        if (holds.size() >= scopesHeld)
            return;
    }
    holds.insert(scope, at.addSecs(holdSeconds));
    for (Watch& w : watches) {
        if (w.scope == scope) {
            w.pending.clear();
            w.pendingCount = 0;
            w.afterHold = true;
        }
    }
}

QList<Incidents::Entry> Incidents::entriesOf(const QString& scope) const
{
    QList<Entry> found;
    for (const Entry& entry : entries) {
        if (entry.scope == scope)
            found.append(entry);
    }
    std::stable_sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        const bool aOpen = !a.closed.isValid();
        const bool bOpen = !b.closed.isValid();
        if (aOpen != bOpen)
            return aOpen;
        return a.changed > b.changed;
    });
    return found;
}

} // namespace zorv::core
