// Turning a source's polled statuses and its screen watch events into incidents, and what
// changed into one desktop notification per poll or event.
#include "ui/alerts/alerts_view.h"

#include "ui/lock/app_lock.h"

namespace zorv::ui {

void AlertsView::takeStatuses(const QString& key, const QHash<QString, core::Status>& statuses, bool inContact)
{
    const auto found = sources_.find(key);
    if (found == sources_.end() || !found->monitored)
        return;
    SourceState& source = *found;
    if (inContact && !source.inContact)
        incidents.holdOff(key);
    QHash<QString, QString> words;
    for (auto it = statuses.cbegin(); it != statuses.cend(); ++it)
        words.insert(it.key(), it->state);
    const bool differs = source.inContact != inContact || source.statuses != words;
    source.inContact = inContact;
    source.statuses = words;
    if (differs)
        Q_EMIT changed();

    QList<core::Incidents::Sighting> sightings;
    if (!source.thisPc)
        sightings.append({QStringLiteral("@source"), source.title,
                          inContact ? QStringLiteral("online") : QStringLiteral("offline")});
    if (inContact) {
        for (const QString& id : std::as_const(source.order)) {
            const auto status = statuses.constFind(id);
            if (status == statuses.cend())
                continue;
            const core::Machine& machine = source.machines[id];
            QString state = status->state;
            // Its screen watch speaks for a lost picture; a machine switched off is no incident,
            // as its card and the bar count it.
            if (state == QLatin1String("no_signal") && (machine.no_signal_minutes > 0 || core::isSwitchedOff(*status)))
                state = QStringLiteral("online");
            else if (state == QLatin1String("online") && status->server) {
                if (status->server->health == QLatin1String("Critical"))
                    state = QStringLiteral("health-critical");
                else if (status->server->health == QLatin1String("Warning"))
                    state = QStringLiteral("health-warning");
            }
            sightings.append({id, machine.name, state});
        }
    }
    const QList<core::Incidents::Sighting> told = incidents.watch(key, sightings);
    if (told.isEmpty() || restricted())
        return;

    const bool warning = std::any_of(told.cbegin(), told.cend(), [](const core::Incidents::Sighting& change) {
        return change.state != QLatin1String("online");
    });
    QStringList lines;
    for (qsizetype i = 0; i < qMin<qsizetype>(3, told.size()); ++i)
        lines.append(told[i].name.left(60) + QStringLiteral(": ") + stateText(told[i].state));
    const bool one = told.size() == 1;
    const QString body = one ? tr("Click to open in Zorv.") : lines.join(QStringLiteral("; "));
    const QString text = source.title.left(80) + QStringLiteral(" - ") + body;
    const QString title = one ? tr("%1: %2").arg(told[0].name.left(40), stateText(told[0].state))
                              : tr("%1 alert changes").arg(told.size());
    Q_EMIT notification(title, text, warning, key, one ? told[0].key : QString());
}

void AlertsView::screenAlerted(const QString& scope, const core::ScreenWatch::Event& event)
{
    const auto found = sources_.constFind(scope);
    if (found == sources_.cend() || !found->monitored || !found->machines.contains(event.machine))
        return;
    const QString name = found->machines.value(event.machine).name;
    const bool tell = incidents.record(scope, event.machine, name, event.watch, event.back, event.minutes);
    if (!tell || restricted())
        return;
    Q_EMIT notification(tr("%1: %2").arg(name.left(40), screenText(event.watch, event.back, event.minutes)),
                        found->title.left(80) + QStringLiteral(" - ") + tr("Click to open in Zorv."), !event.back,
                        scope, event.machine);
}

} // namespace zorv::ui
