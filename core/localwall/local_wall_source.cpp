#include "core/localwall/local_wall.h"

#include "core/actions/action.h"
#include "core/drivers/jetkvm/jetkvm_device.h"
#include "core/localwall/kvm_list_rules.h"
#include "core/localwall/local_wall_owed.h"
#include "core/net/answer_soon.h"
#include "core/net/schedule.h"
#include "core/records/own_actions.h"
#include "core/rules/kvm_address.h"
#include "core/store/own_kvm.h"
#include "core/store/settings.h"
#include "core/wall/live.h"
#include "core/wall/own_device.h"
#include "core/wall/wall_records.h"

#include <QCoreApplication>

namespace zorv::core {

// One status question and everything it waits for.
struct LocalWall::StatusWait {
    Answer<QHash<QString, Status>> callback;
    int awaited = 0;
    bool answered = false;
};

namespace {

base::Error notReadyError(const LocalWall::Held& held)
{
    return held.lastFailure ? notAskedYetError() : connectingError();
}

QString pinText(const QByteArray& certificate)
{
    QStringList pairs;
    for (const char byte : certificate)
        pairs.append(QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper());
    return pairs.join(QLatin1Char(':'));
}

template <typename T>
void post(QObject* context, std::function<void(base::Result<T>)> answer, base::Result<T> result)
{
    answerSoon(context, [answer = std::move(answer), result = std::move(result)]() mutable { answer(std::move(result)); });
}

} // namespace

void LocalWall::askWall(Answer<Wall> answer)
{
    const SettingsValues& values = settings.values();
    Wall wall;
    wall.picture_interval = values.picture_every_ms < 1 ? 1.0 : values.picture_every_ms / 1000.0;
    wall.live = 2;
    for (const OwnKvm& record : values.kvms) {
        Machine machine;
        machine.id = record.id;
        machine.host = authorityOf(record);
        machine.name = record.name.isEmpty() ? machine.host : record.name;
        machine.kind = record.kind;
        machine.group = record.group;
        machine.picture = record.kind != QLatin1String("redfish");
        if (record.kind != QLatin1String("vnc"))
            machine.open_url = QUrl(record.address, QUrl::TolerantMode);
        machine.in_the_clear = record.inTheClear();
        const QString followed = values.followed_onto_https.value(record.id);
        if (!followed.isEmpty() && followed == record.address) {
            machine.note = record.known_by_certificate
                ? QCoreApplication::translate("LocalWall", "Over HTTPS now, known by its certificate %1")
                      .arg(pinText(record.certificate))
                : QCoreApplication::translate("LocalWall", "Over HTTPS now, on the system's word for its certificate");
        }
        machine.no_signal_minutes = record.no_signal_minutes;
        machine.unchanged_minutes = record.unchanged_minutes;
        wall.machines.append(machine);
    }
    post<Wall>(this, std::move(answer), std::move(wall));
}

void LocalWall::askStatus(Answer<QHash<QString, Status>> answer)
{
    auto wait = std::make_shared<StatusWait>();
    wait->callback = std::move(answer);
    for (const auto& held : holders)
        held->askWanted = !held->asked && held->askNumber == 0;
    beginWaitingAsks();

    const int limit = paces.kvmd.lookLimit;
    const auto oneLess = [wall = QPointer<LocalWall>(this), wait] {
        if (--wait->awaited == 0 && wall)
            wall->answerStatus(wait);
    };
    QList<QString> due;
    for (const auto& held : holders) {
        if (held->asked) {
            if (held->driver && held->driver->lookDue())
                due.append(held->id);
            else if (held->driver)
                paceLook(*held);
        } else if (held->askNumber != 0 && asksInWindow.contains(held->askNumber)) {
            ++wait->awaited;
            held->afterAsk.append([wall = QPointer<LocalWall>(this), id = held->id, limit, oneLess] {
                Held* now = wall ? wall->heldOf(id) : nullptr;
                if (!now || !now->asked || !now->driver) {
                    oneLess();
                    return;
                }
                now->driver->look();
                Q_EMIT wall->looking(id);
                now->driver->afterLook(limit, [oneLess](bool) { oneLess(); });
            });
        }
    }
    wait->awaited += int(due.size());
    if (!due.isEmpty())
        queueLooks(due, oneLess);
    if (wait->awaited > 0)
        Schedule::ofThisThread().after(limit, this, [this, wait] { answerStatus(wait); });
    else
        answerSoon(this, [this, wait] { answerStatus(wait); });
}

void LocalWall::answerStatus(const std::shared_ptr<StatusWait>& wait)
{
    if (wait->answered)
        return;
    wait->answered = true;
    QHash<QString, Status> statuses;
    for (const auto& held : holders)
        statuses.insert(held->id, held->asked && held->driver ? held->driver->status() : statusOfHeld(*held));
    wait->callback(std::move(statuses));
}

void LocalWall::askSnapshot(const QString& id, int width, double, Answer<Snapshot> answer)
{
    Held* held = heldOf(id);
    if (!held)
        return post<Snapshot>(this, std::move(answer), unknownDeviceError());
    if (!held->asked || !held->driver)
        return post<Snapshot>(this, std::move(answer), notReadyError(*held));
    held->driver->askSnapshot(width,
        owedBy<Snapshot>(*held, [wall = QPointer<LocalWall>(this), id, answer](base::Result<Snapshot> picture) {
            if (wall && picture)
                wall->watch->see(id, picture->picture, picture->signal);
            answer(std::move(picture));
        }));
}

void LocalWall::act(const QString& id, const Action& action, Answer<Done> answer)
{
    Held* held = heldOf(id);
    if (!held)
        return post<Done>(this, std::move(answer), unknownDeviceError());
    if (!held->asked || !held->driver)
        return post<Done>(this, std::move(answer), notAskedYetError());
    std::optional<OwnAction> custom;
    if (action.kind == QLatin1String("custom")) {
        base::Result<OwnAction> found = saved->toRun(action.customId, action.customChanged);
        if (!found)
            return post<Done>(this, std::move(answer), found.error());
        custom = std::move(found).value();
    }
    if (held->actionRunning) {
        const OwnKvm* record = recordOf(id);
        const QString name = record ? kvmCalled(*record) : QCoreApplication::translate("LocalWall", "this device");
        return post<Done>(this, std::move(answer), busyError(name));
    }
    Action toRun = action;
    if (custom) {
        base::Result<Action> withText = saved->withText(*custom);
        if (!withText)
            return post<Done>(this, std::move(answer), withText.error());
        toRun = std::move(withText).value();
    }
    held->actionRunning = true;
    held->driver->act(toRun, owedBy<Done>(*held, [wall = QPointer<LocalWall>(this), id, answer](base::Result<Done> done) {
        if (wall) {
            if (Held* now = wall->heldOf(id))
                now->actionRunning = false;
        }
        answer(std::move(done));
    }));
}

bool LocalWall::saysUnreachable(const QString& id, const base::Error& error) const
{
    const auto any = [&](std::initializer_list<const char*> codes) {
        for (const char* code : codes) {
            if (error.is(code))
                return true;
        }
        return false;
    };
    const OwnKvm* record = recordOf(id);
    if (!record)
        return any({"timeout", "dropped", "stopped", "action_unknown"});
    if (record->kind == QLatin1String("redfish"))
        return any({"timeout", "dropped"});
    // A Proxmox guest's driver words every time-out of its own (a command's answer that did not
    // come back, a task still running, a guest not yet in the wanted state).
    if (record->kind == QLatin1String("proxmox"))
        return any({"dropped"});
    if (record->kind == QLatin1String("vnc"))
        return any({"dropped", "stopped"});
    if (record->kind == QLatin1String("jetkvm"))
        return JetKvmDevice::saysNoAnswer(error);
    return any({"timeout", "dropped", "action_unknown"});
}

void LocalWall::askSavedActions(Answer<QList<SavedAction>> answer)
{
    post<QList<SavedAction>>(this, std::move(answer), saved->all());
}

void LocalWall::askWakeTargets(const QString& id, Answer<QList<WakeTarget>> answer)
{
    Held* held = heldOf(id);
    if (!held)
        return post<QList<WakeTarget>>(this, std::move(answer), unknownDeviceError());
    if (!held->asked || !held->driver)
        return post<QList<WakeTarget>>(this, std::move(answer), notAskedYetError());
    held->driver->askWakeTargets(owedBy<QList<WakeTarget>>(*held, std::move(answer)));
}

void LocalWall::askConsole(const QString&, Answer<QUrl> answer)
{
    post<QUrl>(this, std::move(answer), base::Error("no_console", "This device does not hand out a way into its console"));
}

void LocalWall::arrange(const QList<QString>& order, Answer<QList<QString>> answer)
{
    const QList<OwnKvm>& records = settings.values().kvms;
    QList<OwnKvm> arranged;
    QSet<QString> taken;
    for (const QString& id : order) {
        const OwnKvm* record = recordOf(id);
        if (record && !taken.contains(id)) {
            taken.insert(id);
            arranged.append(*record);
        }
    }
    for (const OwnKvm& record : records) {
        if (!taken.contains(record.id))
            arranged.append(record);
    }
    const base::Result<void> saved = saveKvmsKeepingTheRest(arranged, QStringLiteral("The order"));
    if (!saved)
        return post<QList<QString>>(this, std::move(answer), saved.error());
    Q_EMIT changed();
    QList<QString> ids;
    for (const OwnKvm& record : arranged)
        ids.append(record.id);
    post<QList<QString>>(this, std::move(answer), std::move(ids));
}

void LocalWall::openLive(const QString& id, Live::Need need, Answer<std::unique_ptr<Live>> answer)
{
    answerSoon(this, [this, id, need, answer = std::move(answer)] {
        Held* held = heldOf(id);
        if (!held)
            return answer(unknownDeviceError());
        if (!held->asked || !held->driver)
            return answer(notReadyError(*held));
        if (!held->live)
            held->live = held->driver->makeLive();
        answer(held->live->openHandle(need));
    });
}

void LocalWall::forgetMark(const QString& id)
{
    SettingsValues values = settings.values();
    if (!values.followed_onto_https.remove(id))
        return;
    settings.change(values);
    keepRecords(values.kvms, values.certificate_pems);
    Q_EMIT changed();
}

void LocalWall::setView(const QString&, const QString&, Answer<QString> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] { answer(base::Error("not_found", "No PC with Intel AMT is on this wall.")); });
}

} // namespace zorv::core
