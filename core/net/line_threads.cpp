#include "core/net/line_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <vector>

namespace zorv::core {

namespace {

constexpr qint64 stuckAfterMs = 2000;
constexpr int mostStuck = 3;
constexpr int exitWaitMs = 300;

struct Registry {
    struct Entry {
        QThread* thread;
        QString owner;
        qint64 releasedAt; // -1 while held
    };
    QMutex mutex;
    QWaitCondition waiters;
    int live = 0;
    std::vector<Entry> entries;
    bool started = false;
    bool closing = false;
    QElapsedTimer clock;
    qint64 shift = 0; // moved forward by tests

    qint64 now() const { return clock.elapsed() + shift; }

    void forget(QThread* thread)
    {
        std::erase_if(entries, [thread](const Entry& e) { return e.thread == thread; });
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Runs when the application object is destroyed: no more threads, and a short wait for
// those still alive; stuck ones are left behind.
void closeRegistry()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.closing = true;
    QDeadlineTimer deadline(exitWaitMs, Qt::CoarseTimer);
    while (r.live > 0)
        if (!r.waiters.wait(&r.mutex, deadline))
            break;
}

} // namespace

QThread* lineThread(const QString& name, const QString& ownerKey)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.closing || !QCoreApplication::instance())
        return nullptr;
    if (!r.started) {
        r.started = true;
        r.clock.start();
        qAddPostRoutine(closeRegistry);
    }
    const qint64 now = r.now();
    int stuck = 0;
    for (const auto& entry : r.entries)
        if (entry.owner == ownerKey && entry.releasedAt >= 0 && now - entry.releasedAt > stuckAfterMs)
            ++stuck;
    if (stuck > mostStuck)
        return nullptr;

    auto* thread = new QThread;
    thread->setObjectName(name);
    ++r.live;
    r.entries.push_back({thread, ownerKey, -1});
    QObject::connect(
        thread, &QThread::finished, thread,
        [thread] {
            Registry& reg = registry();
            QMutexLocker finishing(&reg.mutex);
            --reg.live;
            reg.forget(thread);
            reg.waiters.wakeAll();
        },
        Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::HighPriority);
    if (!thread->isRunning()) {
        --r.live;
        r.forget(thread);
        thread->deleteLater();
        return nullptr;
    }
    return thread;
}

void releaseLineThread(QThread* thread)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    for (auto& entry : r.entries)
        if (entry.thread == thread && entry.releasedAt < 0)
            entry.releasedAt = r.now();
}

} // namespace zorv::core

namespace zorv::core {

void advanceLineThreadClock(qint64 ms)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.shift += ms;
}

int lineThreadsRunning()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.live;
}

} // namespace zorv::core
