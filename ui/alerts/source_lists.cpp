// What the interface shows of the sources themselves: the choice in the alerts section with
// its status line, one source's groups and machines, and the rows quick access offers.
#include "ui/alerts/alerts_view.h"

#include <algorithm>

namespace zorv::ui {

QVariantList AlertsView::sources() const
{
    QVariantList rows;
    if (restricted())
        return rows;
    QStringList keys = sources_.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : std::as_const(keys)) {
        const SourceState& source = sources_[key];
        if (source.monitored || !source.problem.isEmpty())
            rows.append(QVariantMap{{QStringLiteral("value"), key}, {QStringLiteral("label"), source.title}});
    }
    return rows;
}

QString AlertsView::sourceStatus() const
{
    const auto found = sources_.constFind(scope_);
    if (restricted() || found == sources_.cend())
        return {};
    if (!found->problem.isEmpty())
        return found->problem;
    if (found->monitored)
        return found->inContact ? tr("Monitoring in the background") : tr("Connection lost; checking again");
    return tr("Monitoring paused; open this source to reconnect");
}

QVariantMap AlertsView::sourceTree(const QString& key) const
{
    const auto found = sources_.constFind(key);
    if (restricted() || found == sources_.cend())
        return {};
    const SourceState& source = *found;
    QVariantList rows;
    if (source.monitored) {
        QList<core::Machine> machines = source.machines.values();
        std::sort(machines.begin(), machines.end(), [](const core::Machine& a, const core::Machine& b) {
            if (a.group != b.group)
                return a.group < b.group;
            const int byName = a.name.compare(b.name, Qt::CaseInsensitive);
            return byName != 0 ? byName < 0 : a.id < b.id;
        });
        for (qsizetype i = 0; i < machines.size();) {
            const QString group = machines[i].group;
            qsizetype end = i;
            while (end < machines.size() && machines[end].group == group)
                ++end;
            const QString groupKey = key + QStringLiteral("/g/") + group;
            rows.append(QVariantMap{{QStringLiteral("key"), groupKey},
                                    {QStringLiteral("depth"), 1},
                                    {QStringLiteral("parentKey"), key},
                                    {QStringLiteral("label"), group.isEmpty() ? tr("Ungrouped") : group},
                                    {QStringLiteral("status"), tr("%n machine(s)", nullptr, int(end - i))}});
            for (; i < end; ++i) {
                const core::Machine& machine = machines[i];
                QString status = tr("Status unavailable");
                if (source.inContact) {
                    const QString word = source.statuses.value(machine.id, QStringLiteral("connecting"));
                    status = word == QLatin1String("online") ? tr("Online") : stateText(word);
                }
                rows.append(QVariantMap{{QStringLiteral("key"), QString(key + QStringLiteral("/m/") + machine.id)},
                                        {QStringLiteral("depth"), 2},
                                        {QStringLiteral("parentKey"), groupKey},
                                        {QStringLiteral("ancestorKey"), key},
                                        {QStringLiteral("scope"), key},
                                        {QStringLiteral("machine"), machine.id},
                                        {QStringLiteral("label"), machine.name},
                                        {QStringLiteral("status"), status}});
            }
        }
    }
    QString status = source.problem;
    if (status.isEmpty()) {
        if (!source.monitored)
            status = tr("Open to reconnect");
        else if (!source.inContact)
            status = tr("Connection lost; checking again");
        else
            status = source.machines.isEmpty() ? tr("No machines") : tr("Connected");
    }
    return {{QStringLiteral("status"), status}, {QStringLiteral("rows"), rows}};
}

QList<QuickRow> AlertsView::quickRows() const
{
    QList<QuickRow> rows;
    if (restricted())
        return rows;
    QStringList keys = sources_.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : std::as_const(keys)) {
        const SourceState& source = sources_[key];
        if (!source.monitored)
            continue;
        QStringList ids = source.machines.keys();
        std::sort(ids.begin(), ids.end());
        for (const QString& id : std::as_const(ids)) {
            if (id.isEmpty() || id == QLatin1String("@source") || id.size() > 512)
                continue;
            rows.append({key, id, source.machines[id].name, source.title});
        }
    }
    return rows;
}

} // namespace zorv::ui
