#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zorv::engine {

// How a pool gathers its normal works on a few threads: many pictures that come at once (a
// wall of cards) are then decoded a few at a time, each thread going from one to the next
// while its core's caches hold the decoder's code and tables, instead of as many threads woken
// at once, each decode on a cold core costing a third more. A normal work that has waited the
// grace time still takes another thread, so that a wall that needs more threads gets them.
struct DecodeGathering {
    int threads = 0;          // normal works run on this many threads at most; 0: no gathering
    std::int64_t graceUs = 0; // unless the longest waiting one has waited this long
};

// A fixed set of decode threads that run the works (the streams) woken on it. Works whose
// owner marked them urgent go to a queue of their own and keep threads back for themselves:
// with n threads at most n − 1 (at least 1) run normal works, and with 3 or more threads at
// most n − 1 run urgent ones while normal works wait. A work is handed to the thread that went
// idle last, so that a stream alone keeps to one thread and finds its decoder's memory in that
// core's caches, instead of passing round every thread in turn.
class DecodePool {
public:
    using Gathering = DecodeGathering;

    class Work {
    public:
        virtual ~Work() = default;
        // Called on a decode thread, without any pool lock.
        virtual void run() = 0;
        // Whether the work belongs in the urgent queue.
        virtual bool urgent() const = 0;

        // Set by the pool when it queues the work, cleared just before a thread runs it.
        std::atomic<bool> queued{false};
        // When it was put in the normal queue (the clock's microseconds); under the pool lock.
        std::int64_t queuedUs = 0;
    };

    using Clock = std::function<std::int64_t()>;

    // Starts `threads` threads (at least 1), named "zorv decode 1", "zorv decode 2", ...
    // The clock (steady microseconds) times the later runs; empty: the steady clock.
    explicit DecodePool(int threads, Clock clock = {}, Gathering gathering = {});
    // Finishes the runs under way and joins the threads; idle calls still kept are dropped.
    ~DecodePool();

    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // Any thread. Queues the work once; waking a normal-queued work urgent moves it.
    void wake(Work* work, bool urgent);
    // Any thread. Runs the work once the clock reaches dueUs; the earlier of two times holds.
    void later(Work* work, std::int64_t dueUs);
    // Any thread but a decode thread running the work: takes it out of every queue and
    // returns once no thread runs it. The caller is about to destroy it.
    void forget(Work* work);
    // Takes the work out of every queue and calls `done` once no thread runs it: at once on
    // this thread, or on the decode thread that runs it when its run ends.
    void whenIdle(Work* work, std::function<void()> done);

    int threadCount() const { return static_cast<int>(threads.size()); }
    // How many threads wait for work now.
    int idleThreads() const;
    // Wakes every thread so that they look at the timed works again (after a test clock moved).
    void nudge();

private:
    // Under the lock: queues the work, or moves it to the urgent queue; whether it did.
    bool queueLocked(Work* work, bool urgent);
    struct Timed {
        Work* work;
        std::int64_t dueUs;
    };
    struct Idle {
        Work* work;
        std::function<void()> done;
    };

    void loop(int index);
    bool canTake() const;
    // Under the lock: microseconds until a normal work held back by the gathering has waited
    // its grace, or -1 when none is held back.
    std::int64_t untilGraceEnds() const;
    // Queues the due timed works; answers the microseconds until the next one, or -1.
    std::int64_t queueDue();
    void enqueue(Work* work, bool urgent);
    void removeQueued(Work* work);
    bool running(Work* work) const;
    // Under the lock: takes the waiting thread to wake (the last to go idle) off the list, or
    // none; it is told once the lock is let go, so that it does not wake to find the lock held.
    std::condition_variable* takeWaiterLocked();
    void wakeAll();

    Clock clock;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<std::condition_variable>> wakeups; // one per thread
    std::vector<int> waiting; // the threads waiting for work, the last to go idle at the back
    std::condition_variable doneCondition;
    std::deque<Work*> urgentQueue;
    std::deque<Work*> normalQueue;
    std::vector<Work*> slots;
    std::vector<Idle> idleCalls;
    std::vector<Timed> timed;
    int normalCount = 0;
    int normalLimit = 1;
    int urgentCount = 0;
    int urgentLimit = 1;
    Gathering gathering;
    int graceWatchers = 0; // waiting threads that wake when a held-back work's grace ends
    std::vector<std::thread> threads;
    bool stopping = false;
};

} // namespace zorv::engine
