#include "engine/decode_pool.h"
#include "engine/decode_turns.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using zorv::engine::DecodePool;
using zorv::engine::DecodeTurns;

namespace {

// A work whose runs can be held open until the test lets them go.
class Gate {
public:
    void open()
    {
        std::lock_guard guard(lock);
        opened = true;
        changed.notify_all();
    }
    void pass()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
};

class TestWork : public DecodePool::Work {
public:
    explicit TestWork(bool isUrgent, Gate* gate = nullptr) : isUrgent(isUrgent), gate(gate) {}
    void run() override
    {
        running.fetch_add(1);
        if (gate)
            gate->pass();
        runs.fetch_add(1);
        running.fetch_sub(1);
    }
    bool urgent() const override { return isUrgent; }

    bool isUrgent;
    Gate* gate;
    std::atomic<int> runs{0};
    std::atomic<int> running{0};
};

// How many of the works run now, and how many runs they have ended.
int runningOf(const std::vector<std::unique_ptr<TestWork>>& works)
{
    int count = 0;
    for (const auto& w : works)
        count += w->running;
    return count;
}
int runsOf(const std::vector<std::unique_ptr<TestWork>>& works)
{
    int count = 0;
    for (const auto& w : works)
        count += w->runs;
    return count;
}

// Waits (briefly, on real threads) until the condition holds.
bool soon(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace

class TestDecodePool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With one thread, an urgent work queued behind a running normal work runs next, before
    // normal works queued earlier.
    void urgentFirstWithOneThread()
    {
        Gate gate;
        TestWork blocker(false, &gate), normal(false), urgent(true);
        DecodePool pool(1);
        pool.wake(&blocker, false);
        QVERIFY(soon([&] { return blocker.running == 1; }));
        pool.wake(&normal, false);
        pool.wake(&urgent, true);
        gate.open();
        QVERIFY(soon([&] { return normal.runs == 1 && urgent.runs == 1; }));
        // Nothing tells order better than a second gate: queue both behind a new blocker.
        Gate second;
        TestWork again(false, &second);
        std::atomic<int> order{0};
        std::atomic<int> urgentAt{0}, normalAt{0};
        struct Marking : TestWork {
            Marking(bool u, std::atomic<int>& o, std::atomic<int>& at) : TestWork(u), order(o), at(at) {}
            void run() override { at = ++order; }
            std::atomic<int>& order;
            std::atomic<int>& at;
        } markNormal(false, order, normalAt), markUrgent(true, order, urgentAt);
        pool.wake(&again, false);
        QVERIFY(soon([&] { return again.running == 1; }));
        pool.wake(&markNormal, false);
        pool.wake(&markUrgent, true);
        second.open();
        QVERIFY(soon([&] { return urgentAt != 0 && normalAt != 0; }));
        QCOMPARE(urgentAt.load(), 1);
        QCOMPARE(normalAt.load(), 2);
    }

    // With three threads and many normal works, one thread stays free for urgent work.
    void threadHeldForUrgent()
    {
        Gate gate;
        std::vector<std::unique_ptr<TestWork>> normals;
        DecodePool pool(3);
        for (int i = 0; i < 5; ++i) {
            normals.push_back(std::make_unique<TestWork>(false, &gate));
            pool.wake(normals.back().get(), false);
        }
        QVERIFY(soon([&] { return runningOf(normals) == 2; }));
        TestWork urgent(true);
        pool.wake(&urgent, true);
        QVERIFY(soon([&] { return urgent.runs == 1; }));
        QCOMPARE(runningOf(normals), 2);
        gate.open();
        QVERIFY(soon([&] { return runsOf(normals) == 5; }));
    }

    void gatheredNormalWorks_data()
    {
        QTest::addColumn<int>("gathered");
        QTest::addColumn<int>("atFirst");
        QTest::newRow("gathered on two threads") << 2 << 2;
        QTest::newRow("not gathered") << 0 << 5;
    }
    // Many normal works woken at once run on as many threads as the gathering allows; the
    // others wait, and once the longest waiting has waited the grace time the rest take the
    // free threads. Urgent works are never held back.
    void gatheredNormalWorks()
    {
        QFETCH(int, gathered);
        QFETCH(int, atFirst);
        std::atomic<std::int64_t> now{1000};
        Gate gate;
        std::vector<std::unique_ptr<TestWork>> normals;
        DecodePool pool(7, [&] { return now.load(); }, {gathered, 8000});
        QVERIFY(soon([&] { return pool.idleThreads() == 7; }));
        for (int i = 0; i < 5; ++i) {
            normals.push_back(std::make_unique<TestWork>(false, &gate));
            pool.wake(normals.back().get(), false);
        }
        QVERIFY(soon([&] { return runningOf(normals) == atFirst; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QCOMPARE(runningOf(normals), atFirst);
        TestWork urgent(true);
        pool.wake(&urgent, true);
        QVERIFY(soon([&] { return urgent.runs == 1; }));
        now = 8999;
        pool.nudge();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QCOMPARE(runningOf(normals), atFirst);
        now = 9000;
        pool.nudge();
        QVERIFY(soon([&] { return runningOf(normals) == 5; }));
        gate.open();
        QVERIFY(soon([&] { return runsOf(normals) == 5; }));
    }

    // A held-back work whose grace ends takes a waiting thread by itself, while the one thread
    // that runs normal works is held up (a busy machine) and no one nudges the pool.
    void aHeldBackWorkIsTakenOnceItsGraceEnds()
    {
        std::atomic<std::int64_t> now{1000};
        Gate gate;
        TestWork held(false, &gate), next(false);
        DecodePool pool(4, [&] { return now.load(); }, {1, 5000});
        // Let go however the test ends, so that the pool's threads can be joined.
        const std::unique_ptr<Gate, void (*)(Gate*)> opens(&gate, [](Gate* g) { g->open(); });
        QVERIFY(soon([&] { return pool.idleThreads() == 4; }));
        pool.wake(&held, false);
        QVERIFY(soon([&] { return held.running == 1; }));
        pool.wake(&next, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QCOMPARE(next.runs.load(), 0);
        now = 6000;
        QVERIFY(soon([&] { return next.runs == 1; }));
        QCOMPARE(held.running.load(), 1);
    }

    // Works held back by the gathering are taken by the threads that run normal works, one
    // after the other as each run ends, without waiting for the grace to end.
    void gatheredWorksFollowOneAnother()
    {
        std::atomic<std::int64_t> now{1000};
        DecodePool pool(4, [&] { return now.load(); }, {1, 1'000'000});
        std::vector<std::unique_ptr<TestWork>> works;
        for (int i = 0; i < 6; ++i) {
            works.push_back(std::make_unique<TestWork>(false));
            pool.wake(works.back().get(), false);
        }
        QVERIFY(soon([&] { return runsOf(works) == 6; }));
    }

    // A work woken again once its thread is idle runs on that same thread each time (its
    // decoder's memory stays in one core's caches), however many threads wait beside it.
    void loneWorkKeepsToOneThread()
    {
        class ThreadWork : public DecodePool::Work {
        public:
            void run() override
            {
                std::lock_guard guard(lock);
                threads.push_back(std::this_thread::get_id());
            }
            bool urgent() const override { return false; }
            int runs()
            {
                std::lock_guard guard(lock);
                return static_cast<int>(threads.size());
            }
            std::mutex lock;
            std::vector<std::thread::id> threads;
        } work;
        DecodePool pool(4);
        QVERIFY(soon([&] { return pool.idleThreads() == 4; }));
        for (int i = 1; i <= 12; ++i) {
            pool.wake(&work, i % 2 == 0);
            QVERIFY(soon([&] { return work.runs() == i; }));
            // Returns once the thread has let the work go and waits again.
            pool.forget(&work);
            QCOMPARE(pool.idleThreads(), 4);
        }
        for (const std::thread::id& id : work.threads)
            QCOMPARE(id, work.threads.front());
    }

    // Waking twice before a thread takes it queues it once; waking it urgent moves it.
    void wakingTwiceQueuesOnce()
    {
        Gate gate;
        TestWork blocker(false, &gate), work(false);
        DecodePool pool(1);
        pool.wake(&blocker, false);
        QVERIFY(soon([&] { return blocker.running == 1; }));
        pool.wake(&work, false);
        pool.wake(&work, false);
        pool.wake(&work, true);
        gate.open();
        QVERIFY(soon([&] { return work.runs >= 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QCOMPARE(work.runs.load(), 1);
    }

    // Later runs follow the injected clock: nothing runs before the clock reaches the time,
    // and the earlier of two times holds.
    void laterFollowsTheClock()
    {
        std::atomic<std::int64_t> now{1000};
        DecodePool pool(2, [&] { return now.load(); });
        TestWork work(false);
        pool.later(&work, 5000);
        pool.later(&work, 9000);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QCOMPARE(work.runs.load(), 0);
        now = 5000;
        pool.nudge();
        QVERIFY(soon([&] { return work.runs == 1; }));
        now = 20000;
        pool.nudge();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QCOMPARE(work.runs.load(), 1);

        TestWork past(true);
        pool.later(&past, 10);
        QVERIFY(soon([&] { return past.runs == 1; }));
    }

    // forget returns only once the run under way has ended, and the work stays out of every
    // queue; whenIdle calls at once for an idle work and after the run for a running one.
    void forgetAndWhenIdle()
    {
        Gate gate;
        TestWork work(false, &gate);
        DecodePool pool(2);
        pool.wake(&work, false);
        QVERIFY(soon([&] { return work.running == 1; }));
        std::atomic<bool> forgotten{false};
        std::thread forgetter([&] {
            pool.forget(&work);
            forgotten = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QVERIFY(!forgotten);
        gate.open();
        forgetter.join();
        QCOMPARE(work.running.load(), 0);

        TestWork idle(false);
        bool calledHere = false;
        pool.whenIdle(&idle, [&] { calledHere = true; });
        QVERIFY(calledHere);

        Gate held;
        TestWork busy(false, &held);
        pool.wake(&busy, false);
        QVERIFY(soon([&] { return busy.running == 1; }));
        std::atomic<bool> called{false};
        std::thread::id calledOn;
        pool.whenIdle(&busy, [&] {
            calledOn = std::this_thread::get_id();
            called = true;
        });
        QVERIFY(!called);
        held.open();
        QVERIFY(soon([&] { return called.load(); }));
        QVERIFY(calledOn != std::this_thread::get_id());
    }

    // Turns with limit 2: the third registered stream waits, is woken once when admitted,
    // counts its pictures offered while waiting and its wait.
    void turns()
    {
        std::atomic<std::int64_t> now{0};
        Gate gate;
        DecodePool pool(1, [&] { return now.load(); });
        DecodeTurns turns(pool, 2, [&] { return now.load(); });
        TestWork a(false), b(false), c(false);
        DecodeTurns::Entry ea(&a), eb(&b), ec(&c);
        for (auto* e : {&ea, &eb, &ec})
            QVERIFY(turns.setRegistered(*e, true));
        QVERIFY(!turns.setRegistered(ea, true));
        turns.offer(ea, 1);
        turns.offer(eb, 1);
        for (int i = 0; i < 5; ++i)
            turns.offer(ec, 1);
        QVERIFY(turns.isAdmitted(ea));
        QVERIFY(!turns.isAdmitted(ec));
        QVERIFY(soon([&] { return a.runs == 1 && b.runs == 1; }));
        QCOMPARE(c.runs.load(), 0);
        now = 7000;
        turns.release(ea);
        QVERIFY(soon([&] { return c.runs == 1; }));
        QVERIFY(turns.isAdmitted(ec));
        const auto stats = turns.takeStats();
        QCOMPARE(stats.offered, 7u);
        QCOMPARE(stats.offeredWhileWaiting, 4u);
        QCOMPARE(stats.waits, 1u);
        QCOMPARE(stats.longestWaitMs, 7.0);
        QCOMPARE(stats.admitted, 2);

        // Closing a waiting entry admits nothing; closing an admitted one admits the next.
        TestWork d(false);
        DecodeTurns::Entry ed(&d);
        turns.setRegistered(ed, true);
        turns.offer(ed, 1);
        QVERIFY(!turns.isAdmitted(ed));
        turns.close(ed);
        QVERIFY(!turns.isAdmitted(ed));
        turns.offer(ed, 1);
        QCOMPARE(turns.takeStats().waits, 1u); // its first offer only
        TestWork e(false);
        DecodeTurns::Entry ee(&e);
        turns.setRegistered(ee, true);
        turns.offer(ee, 1);
        turns.close(eb);
        QVERIFY(turns.isAdmitted(ee));
    }
};

QTEST_GUILESS_MAIN(TestDecodePool)
#include "tst_decode_pool.moc"
