#include "core/localwall/wall_exchange.h"

#include "base/wipe.h"
#include "core/localwall/local_wall.h"
#include "core/records/own_actions.h"

#include <QPointer>

#include <algorithm>

namespace zorv::core {

namespace {

QString textOf(const base::WipedBytes& units)
{
    const QByteArrayView bytes = units.view();
    return QString(reinterpret_cast<const QChar*>(bytes.data()), bytes.size() / qsizetype(sizeof(char16_t)));
}

void wipeText(QString& text)
{
    base::wipe(text);
    text.clear();
}

base::Error notLaidOut()
{
    return base::Error("not_laid_out", "This was not laid out, or what was laid out is not there any more. Nothing of "
                                       "it was taken: read the file again.");
}

base::Error cannot(const QString& code, const QString& verdict)
{
    return base::Error(code, verdict);
}

} // namespace

QList<WallExchange::Outcome> WallExchange::take(std::uint64_t id, QList<std::int64_t> places)
{
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    QList<Outcome> outcomes;
    if (!kept || kept->id != id) {
        for (const std::int64_t place : places)
            outcomes.append(Outcome{place, notLaidOut()});
        return outcomes;
    }
    if (places.isEmpty())
        return outcomes;
    Kept taken = std::move(*kept);
    drop();

    qsizetype room = 2000 - wall.keptFromOtherVersions().size() - wall.kvms().size();
    const DeviceIndex index = DeviceIndex::of(wall.kvms());
    QList<LocalWall::FromFile> queued;
    QList<qsizetype> waiting; // the outcome of each queued device
    for (const std::int64_t place : places) {
        if (place > 2000)
            break;
        if (taken.refusals.contains(place)) {
            const auto& [code, verdict] = taken.refusals.value(place);
            outcomes.append(Outcome{place, cannot(code, verdict)});
            continue;
        }
        const auto found = std::find_if(taken.devices.begin(), taken.devices.end(),
            [place](const KvmToTake& device) { return device.place == place; });
        if (found == taken.devices.end()) {
            outcomes.append(Outcome{place, notLaidOut()});
            continue;
        }
        if (room <= 0) {
            outcomes.append(Outcome{place, base::Error("too_many", "It cannot be taken: this PC's wall is full.")});
            continue;
        }
        if (const std::optional<Refusal> refused = onTheWall(index, found->record)) {
            outcomes.append(Outcome{place,
                base::Error(refused->code, QStringLiteral("It cannot be taken: %1").arg(refused->message))});
            continue;
        }
        queued.append(LocalWall::FromFile{found->record, textOf(found->password), found->certificatePem});
        waiting.append(outcomes.size());
        outcomes.append(Outcome{place, QString()});
        --room;
    }
    if (!queued.isEmpty()) {
        const QList<base::Result<QString>> answers = wall.takeFromFile(queued);
        for (LocalWall::FromFile& device : queued)
            wipeText(device.password);
        for (qsizetype i = 0; i < waiting.size(); ++i) {
            outcomes[waiting[i]].result = i < answers.size() ? answers[i]
                : base::Result<QString>(base::Error("devozid:failed", "The wall did not answer for it."));
        }
    }

    QPointer<LocalWall> still(&wall);
    for (const std::int64_t place : places) {
        if (place <= 2000)
            continue;
        if (taken.refusals.contains(place)) {
            const auto& [code, verdict] = taken.refusals.value(place);
            outcomes.append(Outcome{place, cannot(code, verdict)});
            continue;
        }
        if (still && place == settingsPlace && taken.settings) {
            const base::Result<void> applied = wall.takeWallSettings(
                exchange::WallPart{taken.settings->interval, taken.settings->update_check});
            outcomes.append(Outcome{place, applied ? base::Result<QString>(QStringLiteral("settings"))
                                                   : base::Result<QString>(applied.error())});
            continue;
        }
        const auto found = std::find_if(taken.actions.begin(), taken.actions.end(),
            [place](const ActionToTake& action) { return action.place == place; });
        if (still && found != taken.actions.end()) {
            OwnActions::Typed typed;
            typed.name = found->name;
            typed.kind = found->isText ? ActionKind::Text : ActionKind::Keys;
            typed.keys = found->keys;
            typed.enter = found->enter;
            typed.danger = found->danger;
            typed.text = textOf(found->text);
            const base::Result<SavedAction> added = wall.actions().addFromFile(typed);
            wipeText(typed.text);
            outcomes.append(Outcome{place, added ? base::Result<QString>(added.value().id)
                                                 : base::Result<QString>(added.error())});
            continue;
        }
        outcomes.append(Outcome{place, notLaidOut()});
    }
    return outcomes;
}

QString WallExchange::actionText(std::uint64_t id, std::int64_t place) const
{
    if (!kept || kept->id != id)
        return QString();
    for (const ActionToTake& action : kept->actions) {
        if (action.place == place)
            return textOf(action.text);
    }
    return QString();
}

} // namespace zorv::core
