// The incident list of the chosen source, acknowledging, the history's trouble, and pausing.
#include "ui/alerts/alerts_view.h"

namespace zorv::ui {

namespace {

// The machine a watched key is about: the part before "#" of a screen watch's key.
QString machineOf(const core::Incidents::Entry& entry)
{
    return core::Incidents::isScreenKind(entry.state) ? entry.key.section(u'#', 0, 0) : entry.key;
}

} // namespace

bool AlertsView::isPaused(const QString& key) const
{
    const QDateTime until = incidents.pausedUntil(scope_, key);
    return until.isValid() && until > now();
}

bool AlertsView::canPause(const core::Incidents::Entry& entry) const
{
    return entry.key == QLatin1String("@source") || sources_.value(scope_).machines.contains(machineOf(entry));
}

std::optional<core::Incidents::Entry> AlertsView::offeredEntry(const QString& id) const
{
    for (const auto& entry : incidents.entriesOf(scope_)) {
        if (entry.id == id && offers(entry))
            return entry;
    }
    return std::nullopt;
}

QVariantList AlertsView::entries() const
{
    QVariantList rows;
    if (!allowed())
        return rows;
    for (const auto& entry : incidents.entriesOf(scope_)) {
        const bool active = !entry.closed.isValid();
        if (!offers(entry) || (!history_ && !active))
            continue;
        const QString state = core::Incidents::isScreenKind(entry.state)
            ? screenText(entry.state.mid(7), false, entry.minutes)
            : stateText(entry.state);
        rows.append(QVariantMap{{QStringLiteral("id"), entry.id},
                                {QStringLiteral("name"), entry.name},
                                {QStringLiteral("state"), state},
                                {QStringLiteral("opened"), timeText(entry.opened)},
                                {QStringLiteral("changed"), timeText(entry.changed)},
                                {QStringLiteral("closed"), timeText(entry.closed)},
                                {QStringLiteral("active"), active},
                                {QStringLiteral("acknowledged"), entry.ack},
                                {QStringLiteral("muted"), isPaused(entry.key)},
                                {QStringLiteral("removed"), entry.removed},
                                {QStringLiteral("canPause"), canPause(entry)}});
    }
    return rows;
}

int AlertsView::attention() const
{
    if (!allowed())
        return 0;
    int count = 0;
    for (const auto& entry : incidents.entriesOf(scope_)) {
        if (offers(entry) && !entry.closed.isValid() && !entry.ack && !isPaused(entry.key))
            ++count;
    }
    return count;
}

void AlertsView::acknowledge(const QString& id)
{
    if (!allowed())
        return;
    if (offeredEntry(id))
        incidents.acknowledge(scope_, id);
}

void AlertsView::setHistory(bool on)
{
    if (on == history_)
        return;
    history_ = on;
    Q_EMIT changed();
}

QString AlertsView::problem() const
{
    return allowed() ? incidents.problem() : QString();
}

bool AlertsView::damaged() const
{
    return allowed() && incidents.damaged();
}

void AlertsView::repair()
{
    if (allowed())
        incidents.repair();
}

bool AlertsView::paused() const
{
    return allowed() && isPaused(QString());
}

QString AlertsView::pauseEnds() const
{
    return paused() ? timeText(incidents.pausedUntil(scope_, QString())) : QString();
}

void AlertsView::pause(bool on)
{
    if (allowed())
        incidents.pause(scope_, QString(), on);
}

void AlertsView::pauseDevice(const QString& id, bool on)
{
    if (!allowed())
        return;
    if (const auto entry = offeredEntry(id))
        incidents.pause(scope_, entry->key, on);
}

void AlertsView::tick()
{
    QSet<QString> keys;
    if (paused())
        keys.insert(QString());
    for (const auto& entry : incidents.entriesOf(scope_)) {
        if (isPaused(entry.key))
            keys.insert(entry.key);
    }
    if (keys != pausedKeys) {
        pausedKeys = keys;
        Q_EMIT changed();
    }
}

} // namespace zorv::ui
