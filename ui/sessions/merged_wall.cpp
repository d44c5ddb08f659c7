#include "ui/sessions/merged_wall.h"

#include "base/clock.h"
#include "engine/scene.h"
#include "engine/stream.h"
#include "ui/control/machine_control.h"

#include "core/wall/picture_rules.h"
#include "core/wall/wall_feed.h"
#include "core/wall/wall_source.h"
#include "ui/actions/actions_view.h"
#include "ui/live/live_picture.h"
#include "ui/sessions/merged_key.h"
#include "ui/sessions/source.h"
#include "ui/wall/wall_screen.h"
#include "ui/wall/wall_view.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace zorv::ui {

namespace {

constexpr qint64 restartShownMs = 180000;
constexpr int defaultPace = 1000;

bool validSourceKey(const QString& key)
{
    return !key.isEmpty() && !key.contains(u'/');
}

QString sessionWords(const char* text)
{
    return QCoreApplication::translate("Session", text);
}

} // namespace

MergedWall::MergedWall(WallView& sessionView, QObject* parent, Clock clock)
    : WallMachines(parent)
    , sessionView(sessionView)
    , clock(std::move(clock))
{
    clockTimer.start();
    stoppedLink = connect(&ownStopped, &StoppedLives::changed, this, &MergedWall::followStopped);
    connect(&sessionView, &WallView::paceChanged, this, [this] {
        for (const auto& entry : entries)
            entry->source->feed().setPace(this->sessionView.pace());
    });
}

MergedWall::~MergedWall()
{
    disconnect(stoppedLink);
    for (const auto& window : windows)
        stoppedLives().forget(window->live.get());
    for (const auto& window : windows)
        dropStreams(*window);
    for (const auto& window : windows) {
        if (window->control)
            window->control->follow(nullptr, {});
        for (const auto& link : window->links)
            disconnect(link);
    }
    windows.clear();
}

qint64 MergedWall::now() const
{
    return clock ? clock() : clockTimer.elapsed();
}

bool MergedWall::addSource(Source& source)
{
    const QString key = source.key();
    if (!validSourceKey(key))
        return false;
    for (const auto& entry : entries)
        if (entry->source == &source || entry->key == key)
            return false;
    auto entry = std::make_unique<SourceEntry>();
    entry->source = &source;
    entry->key = key;
    entry->arrival = ++arrivals;
    entries.push_back(std::move(entry));

    Source* s = &source;
    core::WallFeed& feed = source.feed();
    connect(&feed, &core::WallFeed::wallChanged, this, [this, s] {
        if (SourceEntry* e = entryOf(s))
            feedWallChanged(*e);
    });
    connect(&feed, &core::WallFeed::statusChanged, this, [this, s] {
        if (SourceEntry* e = entryOf(s))
            feedStatusChanged(*e);
    });
    connect(&feed, &core::WallFeed::pictureCame, this, [this, s](const QString& id, const QByteArray& picture, bool) {
        if (SourceEntry* e = entryOf(s))
            pictureCame(*e, id, picture);
    });
    connect(&feed, &core::WallFeed::pictureFailed, this, [this, s](const QString& id, const QString& code, const QString&) {
        if (SourceEntry* e = entryOf(s))
            pictureFailed(*e, id, code);
    });
    connect(s, &Source::entered, this, [this, s](const core::Account& account) {
        if (SourceEntry* e = entryOf(s))
            entered(*e, account);
    });
    connect(s, &Source::whoChanged, this, [this, s](const core::Account& account) {
        if (SourceEntry* e = entryOf(s))
            whoChanged(*e, account);
    });
    connect(s, &Source::left, this, [this, s] {
        if (SourceEntry* e = entryOf(s))
            left(*e);
    });
    connect(s, &Source::emptied, this, [this, s] {
        if (SourceEntry* e = entryOf(s))
            emptied(*e);
    });
    connect(s, &Source::stateChanged, this, [this, s] {
        if (SourceEntry* e = entryOf(s))
            stateChanged(*e);
    });
    feed.setPace(sessionView.pace());
    return true;
}

MergedWall::SourceEntry* MergedWall::entryOf(const QObject* source)
{
    for (const auto& entry : entries)
        if (entry->source == source)
            return entry.get();
    return nullptr;
}

MergedWall::SourceEntry* MergedWall::entryByKey(const QString& key)
{
    for (const auto& entry : entries)
        if (entry->key == key)
            return entry.get();
    return nullptr;
}

const MergedWall::SourceEntry* MergedWall::entryByKey(const QString& key) const
{
    for (const auto& entry : entries)
        if (entry->key == key)
            return entry.get();
    return nullptr;
}

Reached MergedWall::reached(const QString& key) const
{
    return reachedTable.value(key);
}

QString MergedWall::nameFor(const QString& key) const
{
    return naming ? naming(key) : key;
}

void MergedWall::askSoon(const QString& key)
{
    const auto found = reachedTable.constFind(key);
    if (found == reachedTable.cend())
        return;
    if (SourceEntry* entry = entryByKey(found->sourceKey))
        entry->source->feed().retrySoon();
}

Source* MergedWall::sourceOf(const QString& key) const
{
    const auto found = reachedTable.constFind(key);
    if (found == reachedTable.cend())
        return nullptr;
    const SourceEntry* entry = entryByKey(found->sourceKey);
    return entry ? entry->source : nullptr;
}

Source* MergedWall::sourceNamed(const QString& sourceKey) const
{
    const SourceEntry* entry = entryByKey(sourceKey);
    return entry ? entry->source : nullptr;
}

QHash<QString, int> MergedWall::shownOf(const QString& sourceKey) const
{
    const SourceEntry* entry = entryByKey(sourceKey);
    return entry ? entry->shown : QHash<QString, int>{};
}

void MergedWall::feedWallChanged(SourceEntry& entry)
{
    if (!entry.account)
        return;
    entry.wallArrived = true;
    refreshSource(entry);
    merge();
    for (WallView* view : allViews())
        tellPaces(*view);
    Q_EMIT wallChanged();
}

void MergedWall::feedStatusChanged(SourceEntry& entry)
{
    if (!entry.account)
        return;
    if (!refreshStatuses(entry))
        refreshSource(entry);
    merge();
    entry.source->tick();
    Q_EMIT statusChanged();
}

void MergedWall::entered(SourceEntry& entry, const core::Account& account)
{
    const bool otherSignedIn = std::any_of(entries.cbegin(), entries.cend(), [&](const auto& e) {
        return e.get() != &entry && e->account.has_value();
    });
    entry.account = account;
    entry.wallArrived = false;
    tellAllowed();
    if (account.role != QStringLiteral("admin"))
        stopArrangingOf(entry.key);
    checkOnlyShows();
    const bool display = computeOnlyShows();
    if (display || !otherSignedIn)
        for (WallView* view : allViews())
            view->setDisplaying(display);
}

void MergedWall::whoChanged(SourceEntry& entry, const core::Account& account)
{
    if (!entry.account)
        return;
    entry.account = account;
    tellAllowed();
    if (account.role != QStringLiteral("admin"))
        stopArrangingOf(entry.key);
    checkOnlyShows();
}

void MergedWall::left(SourceEntry& entry)
{
    entry.account.reset();
    for (const auto& window : windows)
        window->actions->resetSource(entry.key);
    tellEveryDetails();
    checkOnlyShows();
}

void MergedWall::emptied(SourceEntry& entry)
{
    for (const auto& id : entry.ownIds)
        restarts.remove(id.first);
    const bool otherHas = std::any_of(entries.cbegin(), entries.cend(), [&](const auto& e) {
        return e.get() != &entry && !e->machines.isEmpty();
    });
    if (!otherHas)
        for (WallView* view : allViews())
            view->setSelecting(false);
    stopArrangingOf(entry.key);
    const bool had = !entry.machines.isEmpty();
    entry.machines.clear();
    entry.statuses.clear();
    entry.ownIds.clear();
    entry.cards.clear();
    entry.memo.clear();
    entry.keysChanged = true;
    merge();
    for (WallView* view : allViews())
        tellPaces(*view);
    if (had) {
        Q_EMIT wallChanged();
        Q_EMIT statusChanged();
    }
}

void MergedWall::stateChanged(SourceEntry& entry)
{
    (void)entry;
    tellEveryDetails();
    followLives();
}

WallCard MergedWall::cardOf(const SourceEntry& entry, const core::Machine& machine, const core::Status* status,
                           std::uint32_t number, bool pictureOk, const StillInfo& still) const
{
    WallCard card = machineCard(machine, status, number, pictureOk, still);
    const std::int64_t notLive = notLiveSecondsOf(machine.id);
    notLiveOverlay(card, notLive < 0 ? -1 : notLive * 1000, still);
    card.key = machine.id;
    card.source = entry.key;
    card.away = entry.sourceOnlyShows;
    card.actable = entry.allowed;
    if (!entry.allowed)
        card.action.clear();
    return card;
}

void MergedWall::refreshSource(SourceEntry& entry)
{
    QList<QPair<QString, QString>> before = std::move(entry.ownIds);
    entry.machines.clear();
    entry.statuses.clear();
    entry.ownIds.clear();
    entry.cards.clear();
    entry.changedRows.clear();
    judgeSource(entry);
    if (!entry.account || !entry.wallArrived) {
        entry.memo.clear();
        entry.keysChanged = entry.keysChanged || !before.isEmpty();
        return;
    }
    const core::WallFeed& feed = entry.source->feed();
    const QHash<QString, core::Status>& statuses = feed.statuses();
    const qint64 at = now();
    const qsizetype count = feed.machines().size();
    entry.machines.reserve(count);
    entry.cards.reserve(count);
    entry.ownIds.reserve(count);
    QHash<QString, CardMemo> memo;
    memo.reserve(count);
    for (const core::Machine& machine : feed.machines()) {
        const QString key = entry.key + u'/' + machine.id;
        const auto statusAt = statuses.constFind(machine.id);
        const core::Status* status = statusAt == statuses.cend() ? nullptr : &*statusAt;

        StillInfo still;
        std::uint32_t number = 0;
        bool pictureOk = false;
        if (core::picturesWanted(machine, status)) {
            StreamEntry& stream = streams[key];
            if (stream.number == 0) {
                stream.number = nextStream();
                stream.kind = streamKindOf(machine);
                streamsMade = true;
                for (const auto& window : windows)
                    makeStream(*window, key, stream.number, stream.kind);
            }
            number = stream.number;
            pictureOk = stream.pictureOk;
            const std::optional<int> age = feed.pictureAge(machine.id);
            still = StillInfo{age.value_or(0), age.has_value(), feed.hasStill(machine.id)};
        }

        const auto note = restarts.find(key);
        const auto old = entry.memo.constFind(key);
        const bool same = note == restarts.end() && old != entry.memo.cend() && old->number == number &&
                          old->pictureOk == pictureOk && old->allowed == entry.allowed &&
                          old->away == entry.sourceOnlyShows && old->still.age == still.age &&
                          old->notLive == notLiveSecondsOf(key) &&
                          old->still.ageKnown == still.ageKnown && old->still.has == still.has &&
                          (status ? old->status == *status : !old->status) && old->machine == machine;
        CardMemo made;
        if (same) {
            made = *old;
        } else {
            core::Machine copy = machine;
            copy.id = key;
            WallCard card = cardOf(entry, copy, status, number, pictureOk, still);
            if (note != restarts.end() && !rebootOverlay(card, *note, at, number == 0))
                restarts.erase(note);
            made = CardMemo{machine, status ? std::optional<core::Status>(*status) : std::nullopt,
                            number, pictureOk, still, entry.allowed, entry.sourceOnlyShows, notLiveSecondsOf(key),
                            std::move(card)};
            entry.changedRows.append(static_cast<int>(entry.cards.size()));
        }
        core::Machine merged = machine;
        merged.id = key;
        entry.machines.append(std::move(merged));
        if (status)
            entry.statuses.insert(key, *status);
        entry.ownIds.append({key, machine.id});
        entry.cards.append(made.card);
        memo.insert(key, std::move(made));
    }
    entry.memo = std::move(memo);
    entry.keysChanged = entry.keysChanged || before != entry.ownIds;
}

// The feed's statuses came again over the same machines: only the cards whose status, still
// or picture state moved are made again. False when the whole source must be made again; then
// nothing was touched, so that making it again finds every card that moved.
bool MergedWall::refreshStatuses(SourceEntry& entry)
{
    const core::WallFeed& feed = entry.source->feed();
    const QList<core::Machine>& machines = feed.machines();
    if (!entry.wallArrived || entry.keysChanged || entry.ownIds.size() != machines.size() ||
        entry.allowed != sourceAllowed(entry) || !restarts.isEmpty())
        return false;
    const QHash<QString, core::Status>& statuses = feed.statuses();
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const core::Machine& machine = machines.at(i);
        const auto& [key, id] = entry.ownIds.at(i);
        if (machine.id != id)
            return false;
        const auto memo = entry.memo.constFind(key);
        if (memo == entry.memo.cend() || !(memo->machine == machine))
            return false;
        // A card that starts or stops wanting pictures gets or loses its stream.
        const auto statusAt = statuses.constFind(id);
        const bool wanted = core::picturesWanted(machine, statusAt == statuses.cend() ? nullptr : &*statusAt);
        const auto stream = streams.constFind(key);
        const std::uint32_t number = wanted && stream != streams.cend() ? stream->number : 0;
        if ((wanted && number == 0) || number != memo->number)
            return false;
    }
    entry.changedRows.clear();
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const QString& key = entry.ownIds.at(i).first;
        const QString& id = entry.ownIds.at(i).second;
        const auto memo = entry.memo.find(key);
        const auto statusAt = statuses.constFind(id);
        const core::Status* status = statusAt == statuses.cend() ? nullptr : &*statusAt;
        StillInfo still;
        bool pictureOk = false;
        if (memo->number != 0) {
            pictureOk = streams.value(key).pictureOk;
            const std::optional<int> age = feed.pictureAge(id);
            still = StillInfo{age.value_or(0), age.has_value(), feed.hasStill(id)};
        }
        const std::int64_t notLive = notLiveSecondsOf(key);
        const bool same = memo->pictureOk == pictureOk && memo->still.age == still.age &&
                          memo->still.ageKnown == still.ageKnown && memo->still.has == still.has &&
                          memo->notLive == notLive && (status ? memo->status == *status : !memo->status);
        if (same)
            continue;
        WallCard card = cardOf(entry, entry.machines.at(i), status, memo->number, pictureOk, still);
        memo->notLive = notLive;
        memo->status = status ? std::optional<core::Status>(*status) : std::nullopt;
        memo->pictureOk = pictureOk;
        memo->still = still;
        memo->card = card;
        entry.cards[i] = std::move(card);
        if (status)
            entry.statuses.insert(key, *status);
        else
            entry.statuses.remove(key);
        entry.changedRows.append(static_cast<int>(i));
    }
    return true;
}

// Whether one of these rows is a machine that a window shows large: its status decides whether
// its live may open (a guest that was stopped offers its live once it runs).
bool MergedWall::shownLargeAmong(const QList<int>& rows) const
{
    for (const auto& window : windows) {
        const QString key = window->view ? window->view->enlarged() : QString();
        if (key.isEmpty())
            continue;
        for (int row : rows) {
            if (allCards.at(row).key == key)
                return true;
        }
    }
    return false;
}

// Only cards of keys already on the wall changed: they replace their rows in place, and the
// views compare and announce those rows alone.
bool MergedWall::mergeChangedRows(QList<int>& rows)
{
    qsizetype total = 0;
    for (const auto& entry : entries) {
        if (entry->keysChanged)
            return false;
        total += entry->cards.size();
    }
    if (total != allCards.size() || total != merged.size())
        return false;
    qsizetype offset = 0;
    for (const auto& entry : entries) {
        for (int row : std::as_const(entry->changedRows)) {
            rows.append(static_cast<int>(offset + row));
            const QString& key = entry->ownIds.at(row).first;
            allCards[offset + row] = entry->cards.at(row);
            merged[offset + row] = entry->machines.at(row);
            if (const auto status = entry->statuses.constFind(key); status != entry->statuses.cend())
                mergedStatuses.insert(key, *status);
            else
                mergedStatuses.remove(key);
        }
        entry->changedRows.clear();
        offset += entry->cards.size();
    }
    return true;
}

void MergedWall::merge()
{
    QList<int> rows;
    if (mergeChangedRows(rows)) {
        merging = true;
        sessionView.machines()->setChangedRows(allCards, rows);
        for (const auto& window : windows)
            if (window->view)
                window->view->machines()->setChangedRows(allCards, rows);
        merging = false;
        // What a card says of its stopped live changes nothing the lives follow.
        if (streamsMade || followAfterMerge || (!followingStopped && shownLargeAmong(rows)))
            followLives();
        return;
    }
    merged.clear();
    mergedStatuses.clear();
    reachedTable.clear();
    allCards.clear();
    for (const auto& entry : entries) {
        merged.append(entry->machines);
        allCards.append(entry->cards);
        mergedStatuses.insert(entry->statuses);
        core::WallSource* wall = &entry->source->wall();
        for (const auto& [key, id] : entry->ownIds)
            reachedTable.insert(key, Reached{wall, id, entry->key});
        entry->keysChanged = false;
        entry->changedRows.clear();
    }
    for (auto it = restarts.begin(); it != restarts.end();)
        it = reachedTable.contains(it.key()) ? std::next(it) : restarts.erase(it);

    merging = true;
    sessionView.machines()->setRows(allCards);
    for (const auto& window : windows)
        if (window->view)
            window->view->machines()->setRows(allCards);
    merging = false;

    for (auto it = streams.begin(); it != streams.end();) {
        if (reachedTable.contains(it.key())) {
            ++it;
            continue;
        }
        for (const auto& window : windows) {
            if (window->streams.remove(it.key()) == 0)
                continue;
            if (engine::Scene* scene = window->scene())
                scene->dropStream(it->number);
        }
        it = streams.erase(it);
    }
    followLives();
}

void MergedWall::pictureCame(SourceEntry& entry, const QString& id, const QByteArray& picture)
{
    const QString key = entry.key + u'/' + id;
    const auto stream = streams.find(key);
    if (stream == streams.end() || picture.isEmpty())
        return;
    const std::int64_t arrived = base::microsecondsNow();
    for (const auto& window : windows) {
        if (engine::Stream* s = window->streams.value(key)) {
            s->hand(engine::Packet{reinterpret_cast<const std::uint8_t*>(picture.constData()), picture.size(),
                                   arrived, true});
        }
        if (window->view && window->view->enlarged() == key)
            window->live->stillCame();
    }
    const bool known = entry.source->feed().pictureAge(id).has_value();
    if (stream->ageKnown != known && stream->pictureOk) {
        stream->ageKnown = known;
        refreshSource(entry);
        merge();
        return;
    }
    stream->ageKnown = known;
    markPicture(key, true);
}

void MergedWall::pictureFailed(SourceEntry& entry, const QString& id, const QString& code)
{
    if (code == QStringLiteral("devozid:unreachable") || code == QStringLiteral("devozid:not_sent"))
        return;
    markPicture(entry.key + u'/' + id, false);
}

void MergedWall::markPicture(const QString& key, bool ok)
{
    const auto stream = streams.find(key);
    if (stream == streams.end() || stream->pictureOk == ok)
        return;
    stream->pictureOk = ok;
    const auto parts = splitKey(key);
    if (!parts)
        return;
    if (SourceEntry* entry = entryByKey(parts->source)) {
        refreshSource(*entry);
        merge();
    }
}

std::int64_t MergedWall::notLiveSecondsOf(const QString& key) const
{
    const StoppedLives& table = stoppedInUse ? *stoppedInUse : ownStopped;
    return table.of(nameFor(key));
}

void MergedWall::useStoppedLives(StoppedLives* table)
{
    for (const auto& window : windows)
        stoppedLives().forget(window->live.get());
    disconnect(stoppedLink);
    stoppedInUse = table;
    stoppedLink = connect(&stoppedLives(), &StoppedLives::changed, this, &MergedWall::followStopped);
    for (const auto& window : windows)
        tellStopped(*window);
}

void MergedWall::tellStopped(Window& window)
{
    const QString key = window.view ? window.view->enlarged() : QString();
    const QVariantMap record = window.live->diagnostics();
    const qint64 ageMs = record.value(QStringLiteral("behindMs"), -1).toLongLong();
    const bool stopped = !key.isEmpty() && record.value(QStringLiteral("stopped")).toBool() && ageMs >= 0;
    stoppedLives().tell(window.live.get(), stopped ? nameFor(key) : QString(), stopped ? ageMs / 1000 : -1);
}

void MergedWall::followStopped(const QString& machine)
{
    // Making the cards again follows the lives, which may tell something new again: that is
    // made once these are done.
    stoppedOwed.insert(machine);
    if (followingStopped)
        return;
    followingStopped = true;
    while (!stoppedOwed.isEmpty()) {
        const QSet<QString> names = std::exchange(stoppedOwed, {});
        QSet<QString> sources;
        for (const auto& entry : entries)
            for (const auto& [key, id] : std::as_const(entry->ownIds))
                if (names.contains(nameFor(key)))
                    sources.insert(entry->key);
        bool changed = false;
        for (const QString& source : std::as_const(sources)) {
            if (SourceEntry* entry = entryByKey(source)) {
                refreshSource(*entry);
                changed = true;
            }
        }
        if (changed)
            merge();
    }
    followingStopped = false;
}

void MergedWall::noteRestart(const QString& key)
{
    restarts.insert(key, Rebooting{now() + restartShownMs, false});
    const auto parts = splitKey(key);
    if (!parts)
        return;
    if (SourceEntry* entry = entryByKey(parts->source)) {
        refreshSource(*entry);
        merge();
    }
}

bool MergedWall::mayAct(const core::Account& account) const
{
    return !account.mustEnroll && (account.role == QStringLiteral("operator") || account.role == QStringLiteral("admin"));
}

bool MergedWall::sourceAllowed(const SourceEntry& entry) const
{
    return entry.account && mayAct(*entry.account) && !onlyShowsNow;
}

void MergedWall::judgeSource(SourceEntry& entry)
{
    entry.allowed = sourceAllowed(entry);
    entry.sourceOnlyShows = false;
}

void MergedWall::tellAllowed()
{
    for (const auto& window : windows)
        for (const auto& entry : entries)
            if (entry->account)
                window->actions->setSourceAllows(entry->key, sourceAllowed(*entry));
    bool anyCards = false;
    for (const auto& entry : entries) {
        if (!entry->account || entry->allowed == sourceAllowed(*entry))
            continue;
        refreshSource(*entry);
        anyCards = anyCards || !entry->cards.isEmpty();
    }
    if (anyCards)
        merge();
    for (const auto& window : windows)
        if (window->view)
            tellControl(*window->view);
    tellEveryDetails();
}

bool MergedWall::computeOnlyShows() const
{
    if (restricted)
        return true;
    if (wallScreen && !wallScreen->addresses().isEmpty())
        return true;
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const auto& e) { return e->account.has_value() && e->account->token; });
}

void MergedWall::checkOnlyShows()
{
    const bool now = computeOnlyShows();
    if (now == onlyShowsNow)
        return;
    onlyShowsNow = now;
    if (now) {
        heldInDisplay.clear();
        for (WallView* view : allViews()) {
            view->stopArranging();
            if (!view->displaying())
                heldInDisplay.append(view);
            view->setDisplaying(true);
        }
    } else {
        for (const QPointer<WallView>& view : std::exchange(heldInDisplay, {}))
            if (view)
                view->setDisplaying(false);
    }
    tellAllowed();
    Q_EMIT onlyShowsChanged();
}

void MergedWall::useWallScreen(WallScreen& screen)
{
    if (wallScreen)
        return;
    wallScreen = &screen;
    connect(&screen, &WallScreen::changed, this, &MergedWall::checkOnlyShows);
    checkOnlyShows();
}

void MergedWall::setRestricted(bool on)
{
    restricted = on;
    checkOnlyShows();
}

void MergedWall::setArrangeable(const QString& key)
{
    if (key == arrangeableKey)
        return;
    arrangeableKey = key;
    for (WallView* view : allViews())
        view->setOrderSource(key);
}

void MergedWall::stopArrangingOf(const QString& key)
{
    for (WallView* view : allViews())
        if (view->arranging() && view->arrangedSource() == key)
            view->stopArranging();
}

void MergedWall::tellPaces(WallView& view)
{
    QList<int> paces;
    std::optional<int> first;
    for (const auto& entry : entries) {
        if (!entry->account)
            continue;
        const int every = entry->source->feed().pictureEvery();
        if (!first)
            first = every;
        else
            paces.append(every);
    }
    view.setBasePace(first.value_or(defaultPace));
    view.setExtraPaces(paces);
}

QList<WallView*> MergedWall::allViews() const
{
    QList<WallView*> views{&sessionView};
    for (const auto& window : windows)
        if (window->view)
            views.append(window->view.data());
    return views;
}

void MergedWall::arrange(WallView& view, ActionsView& actions, const QStringList& keys)
{
    QList<QString> ids;
    SourceEntry* entry = nullptr;
    bool fine = !keys.isEmpty();
    for (const QString& key : keys) {
        const auto found = reachedTable.constFind(key);
        if (found == reachedTable.cend() || !found->source) {
            fine = false;
            break;
        }
        SourceEntry* of = entryByKey(found->sourceKey);
        if (!of || (entry && of != entry)) {
            fine = false;
            break;
        }
        entry = of;
        ids.append(found->id);
    }
    const QString arranged = view.arranging() ? view.arrangedSource() : QString();
    const bool wallScreenHolds = wallScreen && !wallScreen->addresses().isEmpty();
    const bool anyToken = std::any_of(entries.cbegin(), entries.cend(),
                                      [](const auto& e) { return e->account && e->account->token; });
    if (!fine || !entry || entry->key != arranged || !entry->account || !entry->source->hasWall() ||
        !entry->source->manages() || restricted || wallScreenHolds || anyToken) {
        view.orderNotSaved();
        return;
    }
    QPointer<MergedWall> self(this);
    QPointer<Source> source(entry->source);
    QPointer<WallView> viewGuard(&view);
    QPointer<ActionsView> actionsGuard(&actions);
    const quint64 arrival = entry->arrival;
    const quint64 generation = entry->source->generation();
    entry->source->wall().arrange(ids, [=](base::Result<QList<QString>> answer) {
        if (!self || !source || !viewGuard || !actionsGuard)
            return;
        SourceEntry* now = self->entryOf(source.data());
        if (!now || now->arrival != arrival || source->generation() != generation)
            return;
        if (!answer.ok()) {
            viewGuard->orderNotSaved();
            actionsGuard->notices()->tell(Notices::Error, QString::fromStdString(answer.error().message));
            return;
        }
        source->feed().takeOrder(answer.value());
        viewGuard->orderSaved();
        actionsGuard->notices()->tell(Notices::Ok,
                                      sessionWords("The order is saved, for everybody who looks at this wall"));
    });
}

} // namespace zorv::ui
