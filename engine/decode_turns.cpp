#include "engine/decode_turns.h"

#include "base/clock.h"

#include <algorithm>

namespace zorv::engine {

DecodeTurns::DecodeTurns(DecodePool& pool, int limit, DecodePool::Clock clockFunction)
    : pool(pool), limit(limit), clock(clockFunction ? std::move(clockFunction) : DecodePool::Clock(&base::microsecondsNow))
{
}

bool DecodeTurns::isWaiting(Entry& entry) const
{
    return std::any_of(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.entry == &entry; });
}

void DecodeTurns::offer(Entry& entry, int count)
{
    std::lock_guard guard(lock);
    if (entry.closed)
        return;
    if (!entry.registered) {
        pool.wake(entry.work, entry.work->urgent());
        return;
    }
    stats.offered += static_cast<std::uint64_t>(count);
    if (std::find(admitted.begin(), admitted.end(), &entry) != admitted.end()) {
        pool.wake(entry.work, entry.work->urgent());
    } else if (isWaiting(entry)) {
        stats.offeredWhileWaiting += static_cast<std::uint64_t>(count);
    } else if (limit > 0 && static_cast<int>(admitted.size()) >= limit) {
        waiting.push_back({&entry, clock()});
        ++stats.waits;
    } else {
        admitted.push_back(&entry);
        pool.wake(entry.work, entry.work->urgent());
    }
}

bool DecodeTurns::isAdmitted(Entry& entry)
{
    std::lock_guard guard(lock);
    return std::find(admitted.begin(), admitted.end(), &entry) != admitted.end();
}

void DecodeTurns::admitNext()
{
    if (waiting.empty() || (limit >= 1 && static_cast<int>(admitted.size()) >= limit))
        return;
    const Waiting next = waiting.front();
    waiting.pop_front();
    stats.longestWaitMs = std::max(stats.longestWaitMs, static_cast<double>(clock() - next.sinceUs) / 1000.0);
    admitted.push_back(next.entry);
    pool.wake(next.entry->work, next.entry->work->urgent());
}

void DecodeTurns::release(Entry& entry)
{
    std::lock_guard guard(lock);
    if (std::erase(admitted, &entry) > 0)
        admitNext();
}

void DecodeTurns::close(Entry& entry)
{
    std::lock_guard guard(lock);
    entry.closed = true;
    std::erase_if(waiting, [&](const Waiting& w) { return w.entry == &entry; });
    if (std::erase(admitted, &entry) > 0)
        admitNext();
}

bool DecodeTurns::setRegistered(Entry& entry, bool on)
{
    std::lock_guard guard(lock);
    if (entry.closed || entry.registered == on)
        return false;
    entry.registered = on;
    if (!on)
        std::erase_if(waiting, [&](const Waiting& w) { return w.entry == &entry; });
    return true;
}

void DecodeTurns::decodeBegins()
{
    std::lock_guard guard(lock);
    ++underWay;
    stats.mostDecoding = std::max(stats.mostDecoding, underWay);
}

void DecodeTurns::decodeEnds()
{
    std::lock_guard guard(lock);
    --underWay;
    ++stats.decodes;
}

TurnStats DecodeTurns::takeStats()
{
    std::lock_guard guard(lock);
    TurnStats taken = stats;
    taken.admitted = static_cast<std::int32_t>(admitted.size());
    taken.waiting = static_cast<std::int32_t>(waiting.size());
    stats = TurnStats{};
    stats.mostDecoding = underWay;
    return taken;
}

} // namespace zorv::engine
