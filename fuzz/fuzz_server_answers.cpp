// One answer body of a Zorv server, read by every reader of its JSON answers (wall, statuses,
// session, the account signed in, health, actions and their outcome, history and refusals):
// whatever it holds, what a reader takes keeps the limits that the wall views rely on.
#include "core/server/action_answers.h"
#include "core/server/history_answers.h"
#include "core/server/server_answers.h"
#include "core/server/session_answers.h"
#include "core/server/wall_answers.h"

#include <QByteArray>
#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

void checkCan(const std::optional<QStringList>& can)
{
    if (!can)
        return;
    check(can->size() <= 64);
    for (const QString& word : *can)
        check(!word.isEmpty() && word.size() <= 64 && can->count(word) == 1);
}

void checkStatus(const zorv::core::Status& status)
{
    checkCan(status.can);
    check(status.ports.list.isEmpty() || (status.ports.list.size() >= 2 && status.ports.list.size() <= 64));
    check(status.ports.active >= -1 && status.ports.active < status.ports.list.size());
    check(status.video.width >= 0 && status.video.width <= 100000);
    check(!status.last_seen_ago || *status.last_seen_ago >= 0);
    if (status.fingerbot && status.fingerbot->battery)
        check(*status.fingerbot->battery >= 0 && *status.fingerbot->battery <= 100);
    if (status.media)
        check(!status.media->name.isEmpty() && status.media->name.size() <= 200);
    check(status.state.size() <= 300 && status.atx.note.message.size() <= 400);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4 * 1024 * 1024)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    using namespace zorv::core;
    if (const auto wall = wallOf(body)) {
        check(wall->machines.size() <= wallLimit);
        check(wall->picture_interval >= 0.25 && wall->picture_interval <= 60);
        QSet<QString> ids;
        for (const Machine& machine : wall->machines) {
            check(!machine.id.isEmpty() && machine.id.size() <= 300 && !ids.contains(machine.id));
            ids.insert(machine.id);
            checkCan(machine.can);
            check(machine.open_url.isEmpty() || machine.open_url.scheme().startsWith(u"http"));
        }
    }
    if (const auto statuses = statusesOf(body)) {
        check(statuses->size() <= wallLimit);
        for (auto status = statuses->begin(); status != statuses->end(); ++status) {
            check(status.key().size() <= 300);
            checkStatus(*status);
        }
    }
    if (const auto session = readSession(body); session && session->user)
        check(!session->user->id.isEmpty() && session->user->id.size() <= 300);
    if (const auto account = readAccountAnswer(body)) {
        check(!account->id.isEmpty() && account->id.size() <= 300 && account->name.size() <= 300);
        check(account->role == u"admin" || account->role == u"operator" || account->role == u"viewer");
    }
    if (const auto done = doneOf(body))
        check(done->note.size() <= 300);
    if (const auto health = readHealth(body)) {
        check(health->api.size() <= 16 && health->version.size() <= 40);
    }
    if (const auto order = orderOf(body)) {
        check(order->size() <= 2000);
        for (const QString& id : *order)
            check(!id.isEmpty() && id.size() <= 300);
    }
    if (const auto saved = savedActionsOf(body)) {
        check(saved->size() <= 500);
        for (const SavedAction& action : *saved)
            check(!action.id.isEmpty() && action.id.size() <= 32 && !action.name.isEmpty() && action.changed >= 0);
    }
    if (const auto targets = wakeTargetsOf(body)) {
        check(targets->size() <= 200);
        for (const WakeTarget& target : *targets)
            check(isMacAddress(target.mac));
    }
    if (const auto console = consoleUrlOf(body))
        check(console->scheme() == u"http" || console->scheme() == u"https");
    if (const auto view = viewOf(body))
        check(*view == u"health" || *view == u"stills" || *view == u"live");
    if (const auto summary = readHistorySummary(body)) {
        check(summary->since <= summary->until && summary->until <= 1e11 && summary->sensors.size() <= 64);
        check(summary->online <= summary->watched + 1 && summary->changes >= 0);
    }
    if (const auto samples = readHistorySamples(body)) {
        qsizetype points = 0;
        for (const HistorySamples::Series& series : samples->series) {
            double previous = -1;
            for (const HistorySamples::Point& point : series.points) {
                check(point.time > previous && point.time >= samples->since && point.time <= samples->until);
                check(point.low <= point.value && point.value <= point.high);
                previous = point.time;
            }
            points += series.points.size();
        }
        check(samples->series.size() <= 64 && points <= 5000);
    }
    if (const auto activity = readDeviceActivity(body)) {
        check(activity->entries.size() <= 100 && activity->missing >= 0);
        for (const DeviceActivity::Entry& entry : activity->entries) {
            check(!entry.event.isEmpty() && entry.text.size() <= 600);
            check(entry.picture.isEmpty() ? !entry.pictureAt : isPictureNumber(entry.picture));
        }
    }
    const zorv::base::Error refusal = refusalError(400, body);
    check(!refusal.code.empty() && refusal.codeText().size() <= 300 && refusal.messageText().size() <= 300);
    check(refusal.codeText().indexOf(u':') < 0);
    return 0;
}
