#pragma once

#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace zorv::test {

// A thread (a device line's) taken by a call that waits until the test lets go: what the
// program runs on it waits meanwhile, as it does on a machine too busy to give it a turn. Let
// go when the object goes; the call keeps the gate it waits at, so that it outlives it.
class HeldThread {
public:
    explicit HeldThread(QThread* thread)
    {
        holder->moveToThread(thread);
        QMetaObject::invokeMethod(holder, [gates = gates] {
            gates->started.release();
            gates->open.acquire();
        }, Qt::QueuedConnection);
        gates->started.acquire();
    }
    ~HeldThread() { release(); }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    void release()
    {
        if (!holder)
            return;
        gates->open.release();
        holder->deleteLater();
        holder = nullptr;
    }

private:
    struct Gates {
        QSemaphore started;
        QSemaphore open;
    };
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
    QObject* holder = new QObject;
};

} // namespace zorv::test
