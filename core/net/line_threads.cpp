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
    QThread* shared = nullptr; // the request lines' thread, once made
    int sharedWork = 0;        // workers on it not yet ended
    QElapsedTimer clock;
    qint64 shift = 0; // moved forward by tests

    qint64 now() const { return clock.elapsed() + shift; }

    void forget(QThread* thread)
    {
        if (thread == shared)
            shared = nullptr;
        std::erase_if(entries, [thread](const Entry& e) { return e.thread == thread; });
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Runs when the application object is destroyed: no more threads, the shared one told to
// end, and a short wait for those still alive; stuck ones are left behind.
void closeRegistry()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.closing = true;
    if (r.shared)
        r.shared->quit();
    QDeadlineTimer deadline(exitWaitMs, Qt::CoarseTimer);
    while (r.live > 0)
        if (!r.waiters.wait(&r.mutex, deadline))
            break;
}

// Under the registry's mutex: whether threads may be made now, the registry started on first use.
bool openForThreads(Registry& r)
{
    if (r.closing || !QCoreApplication::instance())
        return false;
    if (!r.started) {
        r.started = true;
        r.clock.start();
        qAddPostRoutine(closeRegistry);
    }
    return true;
}

// Under the registry's mutex: a new, started and registered thread, or null.
QThread* startedThread(Registry& r, const QString& name, const QString& ownerKey)
{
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

} // namespace

QThread* lineThread(const QString& name, const QString& ownerKey)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (!openForThreads(r))
        return nullptr;
    const qint64 now = r.now();
    int stuck = 0;
    for (const auto& entry : r.entries)
        if (entry.owner == ownerKey && entry.releasedAt >= 0 && now - entry.releasedAt > stuckAfterMs)
            ++stuck;
    if (stuck > mostStuck)
        return nullptr;
    return startedThread(r, name, ownerKey);
}

QThread* sharedLineThread()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (!openForThreads(r))
        return nullptr;
    if (!r.shared)
        r.shared = startedThread(r, QStringLiteral("Zorv request lines"), QString());
    return r.shared;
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

void noteSharedLineWork(int change)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.sharedWork += change;
}

int lineThreadsRunning()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.live - (r.shared ? 1 : 0) + r.sharedWork;
}

} // namespace zorv::core
