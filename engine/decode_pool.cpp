#include "engine/decode_pool.h"

#include "base/clock.h"

#include <algorithm>
#include <string>

#include <pthread.h>

namespace zorv::engine {

DecodePool::DecodePool(int count, Clock clockFunction, Gathering gathered)
    : clock(clockFunction ? std::move(clockFunction) : Clock(&base::microsecondsNow)), gathering(gathered)
{
    count = std::max(count, 1);
    normalLimit = std::max(count - 1, 1);
    urgentLimit = count >= 3 ? count - 1 : count;
    slots.assign(static_cast<std::size_t>(count), nullptr);
    for (int i = 0; i < count; ++i)
        wakeups.push_back(std::make_unique<std::condition_variable>());
    threads.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Plain threads, so that their start and join are seen by the race detector too; the
        // name shows in the system's thread lists (15 characters at most).
        threads.emplace_back([this, i] {
            const std::string name = "zorv decode " + std::to_string(i + 1);
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            loop(i);
        });
    }
}

DecodePool::~DecodePool()
{
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wakeAll();
    for (std::thread& thread : threads)
        thread.join();
}

void DecodePool::enqueue(Work* work, bool urgent)
{
    if (!urgent && gathering.threads > 0)
        work->queuedUs = clock();
    (urgent ? urgentQueue : normalQueue).push_back(work);
}

void DecodePool::removeQueued(Work* work)
{
    if (std::erase(urgentQueue, work) + std::erase(normalQueue, work) > 0)
        work->queued.store(false);
    std::erase_if(timed, [work](const Timed& t) { return t.work == work; });
}

bool DecodePool::running(Work* work) const
{
    return std::find(slots.begin(), slots.end(), work) != slots.end();
}

bool DecodePool::queueLocked(Work* work, bool urgent)
{
    if (!work->queued.exchange(true)) {
        enqueue(work, urgent);
        return true;
    }
    if (!urgent)
        return false;
    auto found = std::find(normalQueue.begin(), normalQueue.end(), work);
    if (found == normalQueue.end())
        return false;
    normalQueue.erase(found);
    urgentQueue.push_back(work);
    return true;
}

std::condition_variable* DecodePool::takeWaiterLocked()
{
    if (waiting.empty())
        return nullptr;
    const int index = waiting.back();
    waiting.pop_back();
    return wakeups[static_cast<std::size_t>(index)].get();
}

namespace {

void tell(std::condition_variable* wakeup)
{
    if (wakeup != nullptr)
        wakeup->notify_one();
}

} // namespace

void DecodePool::wakeAll()
{
    for (const auto& wakeup : wakeups)
        wakeup->notify_all();
}

void DecodePool::wake(Work* work, bool urgent)
{
    // The mark is set under the lock: a forget() on another thread either finds the work
    // queued and takes it out, or comes first and the work is never queued behind its back.
    std::condition_variable* wakeup = nullptr;
    {
        std::lock_guard guard(lock);
        // A work the gathering holds back wakes no thread: a thread that runs a normal work
        // takes it next, or a waiting one once its grace ends. One waiting thread is woken to
        // watch for that end when none does, should the running ones be held up.
        if (queueLocked(work, urgent) && (gathering.threads <= 0 || canTake() || graceWatchers == 0))
            wakeup = takeWaiterLocked();
    }
    tell(wakeup);
}

void DecodePool::later(Work* work, std::int64_t dueUs)
{
    {
        std::lock_guard guard(lock);
        auto found = std::find_if(timed.begin(), timed.end(), [work](const Timed& t) { return t.work == work; });
        if (found != timed.end()) {
            if (found->dueUs <= dueUs)
                return;
            found->dueUs = dueUs;
        } else {
            timed.push_back({work, dueUs});
        }
    }
    wakeAll();
}

void DecodePool::forget(Work* work)
{
    std::unique_lock guard(lock);
    removeQueued(work);
    doneCondition.wait(guard, [&] { return !running(work); });
    removeQueued(work);
}

void DecodePool::whenIdle(Work* work, std::function<void()> done)
{
    {
        std::lock_guard guard(lock);
        removeQueued(work);
        if (running(work)) {
            idleCalls.push_back({work, std::move(done)});
            return;
        }
    }
    done();
}

int DecodePool::idleThreads() const
{
    std::lock_guard guard(lock);
    return static_cast<int>(waiting.size());
}

void DecodePool::nudge()
{
    {
        std::lock_guard guard(lock);
    }
    wakeAll();
}

bool DecodePool::canTake() const
{
    if (!urgentQueue.empty() && (urgentCount < urgentLimit || normalQueue.empty()))
        return true;
    if (normalQueue.empty() || normalCount >= normalLimit)
        return false;
    return gathering.threads <= 0 || normalCount < gathering.threads || untilGraceEnds() == 0;
}

std::int64_t DecodePool::untilGraceEnds() const
{
    if (gathering.threads <= 0 || normalQueue.empty() || normalCount < gathering.threads ||
        normalCount >= normalLimit)
        return -1;
    const std::int64_t waited = clock() - normalQueue.front()->queuedUs;
    return std::max<std::int64_t>(gathering.graceUs - waited, 0);
}

std::int64_t DecodePool::queueDue()
{
    if (timed.empty())
        return -1;
    const std::int64_t now = clock();
    std::int64_t least = -1;
    bool queuedAny = false;
    for (auto it = timed.begin(); it != timed.end();) {
        if (it->dueUs <= now) {
            Work* work = it->work;
            it = timed.erase(it);
            queueLocked(work, work->urgent());
            queuedAny = true;
        } else {
            const std::int64_t left = it->dueUs - now;
            least = least < 0 ? left : std::min(least, left);
            ++it;
        }
    }
    if (queuedAny)
        wakeAll();
    return least;
}

void DecodePool::loop(int index)
{
    std::unique_lock guard(lock);
    for (;;) {
        while (!stopping && !canTake()) {
            std::int64_t wait = queueDue();
            if (canTake())
                break;
            // A normal work held back by the gathering is taken once its grace ends.
            const std::int64_t grace = untilGraceEnds();
            if (grace > 0)
                wait = wait < 0 ? grace : std::min(wait, grace);
            const bool watching = grace > 0;
            graceWatchers += watching ? 1 : 0;
            // Listed only while it waits: a thread taken off the list is surely woken.
            waiting.push_back(index);
            std::condition_variable& wakeup = *wakeups[static_cast<std::size_t>(index)];
            if (wait < 0) {
                wakeup.wait(guard);
            } else {
                // Whole milliseconds, a part of one counted whole, a day at most per wait.
                const std::int64_t ms = std::min<std::int64_t>((wait + 999) / 1000, 86'400'000);
                wakeup.wait_for(guard, std::chrono::milliseconds(ms));
            }
            graceWatchers -= watching ? 1 : 0;
            std::erase(waiting, index);
        }
        if (stopping)
            return;
        const bool fromNormal = urgentQueue.empty() || (urgentCount >= urgentLimit && !normalQueue.empty());
        std::deque<Work*>& queue = fromNormal ? normalQueue : urgentQueue;
        Work* work = queue.front();
        queue.pop_front();
        (fromNormal ? normalCount : urgentCount) += 1;
        slots[static_cast<std::size_t>(index)] = work;
        work->queued.store(false);
        // More work than this thread takes: another thread takes the rest.
        std::condition_variable* wakeup = canTake() ? takeWaiterLocked() : nullptr;

        guard.unlock();
        tell(wakeup);
        work->run();
        guard.lock();

        slots[static_cast<std::size_t>(index)] = nullptr;
        (fromNormal ? normalCount : urgentCount) -= 1;
        if (!running(work)) {
            auto found = std::find_if(idleCalls.begin(), idleCalls.end(), [work](const Idle& i) { return i.work == work; });
            if (found != idleCalls.end()) {
                std::function<void()> done = std::move(found->done);
                idleCalls.erase(found);
                removeQueued(work);
                guard.unlock();
                done();
                guard.lock();
            }
        }
        doneCondition.notify_all();
    }
}

} // namespace zorv::engine
