#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace zorv::test {

// Every thread of the global thread pool taken by a job that waits until the test lets go:
// what the program runs on the pool (the RFB reader's decoding) waits meanwhile, as it does
// on a machine too busy to give it a turn. Let go when the object goes; the jobs keep the
// gates they wait at, so that they outlive it.
class HeldPool {
public:
    HeldPool()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        threads = pool->maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool->start([gates = gates] {
                gates->started.release();
                gates->open.acquire();
            });
        gates->started.acquire(threads);
    }
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    void release()
    {
        gates->open.release(threads);
        threads = 0;
    }

private:
    struct Gates {
        QSemaphore started;
        QSemaphore open;
    };
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
    int threads = 0;
};

} // namespace zorv::test
