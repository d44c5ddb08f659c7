#include "core/net/line_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <utility>
#include <vector>

namespace zorv::core {

namespace {

constexpr qint64 stuckAfterMs = 2000;
constexpr int mostStuck = 3;
constexpr int exitWaitMs = 300;
// The shared thread, its lines cut, ends soon; it is waited for this long at most, as it must
// not run on while the program's statics are destroyed.
constexpr int sharedExitWaitMs = 3000;

// Lives on the shared line thread: the event that cuts every line there and ends the thread.
class SharedEnd : public QObject {
public:
    static QEvent::Type type()
    {
        static const auto made = QEvent::Type(QEvent::registerEventType());
        return made;
    }
    bool event(QEvent* event) override;
};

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
    SharedEnd* sharedEnd = nullptr; // on it, until it finished
    // Workers on it not yet ended, with what cuts each one's connection.
    std::vector<std::pair<QObject*, std::function<void()>>> sharedWork;
    QElapsedTimer clock;
    qint64 shift = 0; // moved forward by tests

    qint64 now() const { return clock.elapsed() + shift; }

    void forget(QThread* thread)
    {
        if (thread == shared) {
            shared = nullptr;
            sharedEnd = nullptr; // deleted with the thread's own objects, never by anyone here
        }
        std::erase_if(entries, [thread](const Entry& e) { return e.thread == thread; });
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

// On the shared thread: cuts the connection of every worker still there (their owners may
// outlive the application object), then ends the thread.
bool SharedEnd::event(QEvent* event)
{
    if (event->type() != type())
        return QObject::event(event);
    std::vector<std::function<void()>> cuts;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        for (auto& [worker, cut] : r.sharedWork)
            cuts.push_back(std::exchange(cut, nullptr));
    }
    for (const auto& cut : cuts)
        if (cut)
            cut();
    thread()->quit();
    return true;
}

// Runs when the application object is destroyed: no more threads; the shared one cuts its
// lines (ahead of whatever else waits there) and ends, and is waited for until it did; then a
// short wait for the other threads still alive; stuck ones are left behind.
void closeRegistry()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.closing = true;
    if (r.shared) {
        QCoreApplication::postEvent(r.sharedEnd, new QEvent(SharedEnd::type()), Qt::HighEventPriority);
        QDeadlineTimer sharedDeadline(sharedExitWaitMs, Qt::CoarseTimer);
        while (r.shared)
            if (!r.waiters.wait(&r.mutex, sharedDeadline))
                break;
    }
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
    if (!r.shared) {
        r.shared = startedThread(r, QStringLiteral("Zorv request lines"), QString());
        if (r.shared) {
            r.sharedEnd = new SharedEnd;
            r.sharedEnd->moveToThread(r.shared);
            QObject::connect(r.shared, &QThread::finished, r.sharedEnd, &QObject::deleteLater);
        }
    }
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

void noteSharedLineWork(QObject* worker, std::function<void()> cut)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.sharedWork.emplace_back(worker, std::move(cut));
}

void endSharedLineWork(QObject* worker)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    std::erase_if(r.sharedWork, [worker](const auto& work) { return work.first == worker; });
}

int lineThreadsRunning()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.live - (r.shared ? 1 : 0) + int(r.sharedWork.size());
}

} // namespace zorv::core
