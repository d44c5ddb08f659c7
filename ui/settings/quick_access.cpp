#include "ui/settings/quick_access.h"

#include "core/store/settings.h"
#include "ui/alerts/alerts_view.h"
#include "ui/lock/app_lock.h"

namespace zorv::ui {

QuickAccess::QuickAccess(core::Settings& settings, AlertsView& alerts, AppLock& lock, QObject* parent)
    : QObject(parent), settings(settings), alerts(alerts), lock(lock)
{
    connect(&alerts, &AlertsView::changed, this, &QuickAccess::refresh);
    connect(&lock, &AppLock::changed, this, &QuickAccess::refresh);
    refresh();
}

void QuickAccess::refresh()
{
    QList<QuickRow> rows = alerts.quickRows();
    if (rows == known && allowed() == allowedThen)
        return;
    known = std::move(rows);
    allowedThen = allowed();
    Q_EMIT changed();
}

bool QuickAccess::allowed() const
{
    return !lock.restricted();
}

bool QuickAccess::knows(const core::MachineRef& machine) const
{
    return allowed() && std::any_of(known.cbegin(), known.cend(), [&](const QuickRow& row) {
               return row.scope == machine.scope && row.machine == machine.machine;
           });
}

QList<QuickRow> QuickAccess::offered(const QList<core::MachineRef>& saved) const
{
    QList<QuickRow> rows;
    if (!allowed())
        return rows;
    for (const core::MachineRef& machine : saved) {
        const auto row = std::find_if(known.cbegin(), known.cend(), [&](const QuickRow& row) {
            return row.scope == machine.scope && row.machine == machine.machine;
        });
        if (row != known.cend())
            rows.append(*row);
    }
    return rows;
}

QList<QuickRow> QuickAccess::favorites() const
{
    return offered(settings.values().favorites);
}

QList<QuickRow> QuickAccess::recentMachines() const
{
    return offered(settings.values().recent_machines);
}

bool QuickAccess::isFavorite(const core::MachineRef& machine) const
{
    return knows(machine) && settings.values().favorites.contains(machine);
}

void QuickAccess::save(core::SettingsValues values)
{
    if (values == settings.values())
        return;
    const bool written = settings.save(std::move(values)).ok();
    Q_EMIT changed();
    if (!written)
        Q_EMIT problem(tr("Quick access changed for this run, but could not be saved. Check that settings can be written."));
}

void QuickAccess::toggleFavorite(const core::MachineRef& machine)
{
    if (!knows(machine))
        return;
    core::SettingsValues values = settings.values();
    if (values.favorites.removeAll(machine) > 0) {
        save(std::move(values));
    } else if (values.favorites.size() < core::favoritesHeld) {
        values.favorites.append(machine);
        save(std::move(values));
    } else {
        Q_EMIT problem(tr("You can keep up to %1 favorites. Remove a favorite before adding another.").arg(core::favoritesHeld));
    }
}

void QuickAccess::noteOpened(const core::MachineRef& machine)
{
    if (!knows(machine))
        return;
    core::SettingsValues values = settings.values();
    values.recent_machines.removeAll(machine);
    values.recent_machines.prepend(machine);
    while (values.recent_machines.size() > core::recentMachinesHeld)
        values.recent_machines.removeLast();
    save(std::move(values));
}

void QuickAccess::clearFavorites()
{
    if (lock.restricted())
        return;
    core::SettingsValues values = settings.values();
    values.favorites.clear();
    save(std::move(values));
}

void QuickAccess::clearRecentMachines()
{
    if (lock.restricted())
        return;
    core::SettingsValues values = settings.values();
    values.recent_machines.clear();
    save(std::move(values));
}

} // namespace zorv::ui
