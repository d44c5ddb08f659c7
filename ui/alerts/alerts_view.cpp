#include "ui/alerts/alerts_view.h"

#include "ui/lock/app_lock.h"

namespace zorv::ui {

AlertsView::AlertsView(core::Incidents& incidents, AppLock& lock, QObject* parent)
    : QObject(parent), incidents(incidents), lock(lock)
{
    connect(&incidents, &core::Incidents::changed, this, &AlertsView::changed);
    connect(&lock, &AppLock::changed, this, &AlertsView::changed);
    ticker.setInterval(1000);
    connect(&ticker, &QTimer::timeout, this, &AlertsView::tick);
    ticker.start();
}

bool AlertsView::restricted() const
{
    return lock.restricted();
}

QDateTime AlertsView::now() const
{
    return incidents.now().toUTC();
}

bool AlertsView::allowed() const
{
    const auto found = sources_.constFind(scope_);
    return found != sources_.cend() && found->monitored && !restricted();
}

QString AlertsView::scope() const
{
    return restricted() ? QString() : scope_;
}

void AlertsView::addSource(const QString& key, bool thisPc)
{
    if (key == scope_)
        return;
    if (!key.isEmpty() && !sources_.contains(key)) {
        incidents.holdOff(key);
        SourceState source;
        source.title = thisPc ? tr("This PC") : tr("Zorv server");
        source.thisPc = thisPc;
        sources_.insert(key, source);
        Q_EMIT changed();
    }
    scope_ = key;
    history_ = false;
    Q_EMIT changed();
}

void AlertsView::sourceMonitoring(const QString& key, bool thisPc, const QString& title)
{
    if (key.isEmpty())
        return;
    if (!sources_.contains(key))
        incidents.holdOff(key);
    SourceState& source = sources_[key];
    source.thisPc = thisPc;
    source.title = title;
    source.monitored = true;
    source.problem.clear();
    Q_EMIT changed();
}

void AlertsView::sourceNeedsAttention(const QString& key, const QString& title, const QString& problem)
{
    SourceState& source = sources_[key];
    source.title = title;
    source.problem = problem;
    source.monitored = false;
    source.machines.clear();
    source.order.clear();
    Q_EMIT changed();
}

void AlertsView::sourceLost(const QString& key)
{
    const auto found = sources_.find(key);
    if (found == sources_.end())
        return;
    found->monitored = false;
    found->machines.clear();
    found->order.clear();
    Q_EMIT changed();
}

void AlertsView::removeSource(const QString& key)
{
    sources_.remove(key);
    Q_EMIT changed();
}

void AlertsView::takeMachines(const QString& key, const QList<core::Machine>& machines)
{
    const auto found = sources_.find(key);
    if (found == sources_.end())
        return;
    found->machines.clear();
    found->order.clear();
    for (const core::Machine& machine : machines) {
        if (!found->machines.contains(machine.id))
            found->order.append(machine.id);
        found->machines.insert(machine.id, machine);
    }
    QSet<QString> watched;
    for (const core::Machine& machine : std::as_const(found->machines)) {
        watched.insert(machine.id);
        if (machine.no_signal_minutes > 0)
            watched.insert(machine.id + QStringLiteral("#no_signal"));
        if (machine.unchanged_minutes > 0)
            watched.insert(machine.id + QStringLiteral("#unchanged"));
    }
    if (!found->thisPc)
        watched.insert(QStringLiteral("@source"));
    incidents.keepOnly(key, watched);
    Q_EMIT changed();
}

void AlertsView::choose(const QString& scope)
{
    if (restricted() || !sources_.contains(scope))
        return;
    scope_ = scope;
    history_ = false;
    Q_EMIT changed();
}

void AlertsView::openSource()
{
    if (restricted() || !sources_.contains(scope_))
        return;
    Q_EMIT openAsked(scope_);
}

bool AlertsView::offers(const core::Incidents::Entry& entry) const
{
    const SourceState source = sources_.value(scope_);
    if (source.thisPc)
        return true;
    return entry.key == QLatin1String("@source") || source.machines.contains(entry.key);
}

} // namespace zorv::ui
