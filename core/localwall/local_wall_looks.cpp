#include "core/localwall/local_wall.h"

#include "core/net/answer_soon.h"
#include "core/net/schedule.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <algorithm>

namespace zorv::core {

void LocalWall::queueLooks(const QList<QString>& ids, std::function<void()> waiter)
{
    for (const QString& id : ids) {
        auto found = looksAsked.find(id);
        if (found != looksAsked.end()) {
            found->waiters.append(waiter);
            continue;
        }
        lookQueue.append(id);
        looksAsked.insert(id, LookAsked{nextNumber(), {waiter}});
    }
    if (!looksTimer.isActive())
        beginDueLooks();
}

void LocalWall::beginDueLooks()
{
    const qint64 spacing = std::max(0, own.batchSpacing);
    const qint64 since = now() - lastBatchAt;
    if (since < spacing) {
        looksTimer.start(int(spacing - since));
        return;
    }
    lastBatchAt = now();
    const int batch = std::min<qsizetype>(std::max(1, own.looksPerBatch), lookQueue.size());
    const int limit = paces.kvmd.lookLimit;
    for (int i = 0; i < batch; ++i) {
        const QString id = lookQueue.takeFirst();
        const quint64 number = looksAsked.value(id).number;
        Held* held = heldOf(id);
        if (held && held->asked && held->driver && held->driver->lookDue()) {
            Q_EMIT looking(id);
            held->driver->look();
            held->driver->afterLook(limit, [wall = QPointer<LocalWall>(this), id, number](bool) {
                if (wall)
                    wall->endLook(id, number);
            });
            Schedule::ofThisThread().after(limit, this, [this, id, number] { endLook(id, number); });
        } else {
            answerSoon(this, [this, id, number] { endLook(id, number); });
        }
    }
    if (!lookQueue.isEmpty())
        looksTimer.start(int(spacing));
}

void LocalWall::endLook(const QString& id, quint64 number)
{
    auto found = looksAsked.find(id);
    if (found == looksAsked.end() || found->number != number)
        return;
    const QList<std::function<void()>> waiters = std::move(found->waiters);
    looksAsked.erase(found);
    for (const auto& waiter : waiters)
        waiter();
}

Schedule& LocalWall::lookSchedule()
{
    return ownSchedule ? *ownSchedule : Schedule::ofThisThread();
}

void LocalWall::paceLook(Held& held)
{
    Schedule& schedule = lookSchedule();
    const std::optional<qint64> in = ending || !held.asked || !held.driver ? std::nullopt : held.driver->lookDueIn();
    if (!in) {
        schedule.cancel(held.pacedLook);
        return;
    }
    // A step that comes no later stays: when it finds no look due, it plans the next.
    const qint64 due = schedule.now() + std::max<qint64>(0, *in);
    if (schedule.waits(held.pacedLook) && held.pacedLook.due <= due)
        return;
    schedule.cancel(held.pacedLook);
    held.pacedLook = schedule.at(due, this,
        [this, id = held.id, driver = QPointer<OwnDevice>(held.driver)] { pacedLookDue(id, driver); });
}

void LocalWall::pacedLookDue(const QString& id, const OwnDevice* driver)
{
    Held* held = heldOf(id);
    if (!held)
        return;
    // Planned for a driver let go since, or not due yet after all: planned anew.
    if (!driver || held->driver != driver || !held->asked || !held->driver->lookDue()) {
        paceLook(*held);
        return;
    }
    // The views learn at once what such a look changed on the card; a look that changed
    // nothing waits for their next question.
    const Status before = held->driver->status();
    queueLooks({id}, [wall = QPointer<LocalWall>(this), id, driver = QPointer<const OwnDevice>(driver), before] {
        const Held* now = wall ? wall->heldOf(id) : nullptr;
        if (!now || !driver || now->driver != driver)
            return;
        const Status after = now->driver->status();
        if (after.state != before.state || after.error != before.error)
            wall->tellSoon();
    });
}

void LocalWall::tellSoon()
{
    if (!tellTimer.isActive())
        tellTimer.start(std::max(0, own.tellDelay));
}

Status LocalWall::statusOfHeld(const Held& held) const
{
    Status status;
    if (held.lastFailure) {
        status.state = held.lastFailure->is("unreachable") ? QStringLiteral("offline") : QStringLiteral("error");
        status.error = CodeAndMessage{held.lastFailure->codeText(), held.lastFailure->messageText()};
    }
    return status;
}

QList<ScreenWatch::Watched> LocalWall::watchedMachines() const
{
    QList<ScreenWatch::Watched> watched;
    for (const OwnKvm& record : settings.values().kvms) {
        if ((record.no_signal_minutes <= 0 && record.unchanged_minutes <= 0) || record.kind == QLatin1String("redfish"))
            continue;
        const Held* held = heldOf(record.id);
        const QString state = held && held->asked && held->driver ? held->driver->status().state : QString();
        watched.append(ScreenWatch::Watched{record.id, state, record.no_signal_minutes, record.unchanged_minutes});
    }
    return watched;
}

void LocalWall::keepRecords(const QList<OwnKvm>& records, const QHash<QString, QString>& pems)
{
    SettingsValues values = settings.values();
    values.kvms = records;
    values.certificate_pems = pems;
    settings.change(std::move(values));
    writeLater();
}

void LocalWall::writeLater()
{
    if (!writeTimer.isActive())
        firstUnwrittenAt = now();
    const qint64 left = firstUnwrittenAt + own.settingsWriteCeiling - now();
    const qint64 delay = own.settingsWriteDelay < left ? own.settingsWriteDelay : std::max<qint64>(0, left);
    writeTimer.start(int(delay));
}

} // namespace zorv::core
