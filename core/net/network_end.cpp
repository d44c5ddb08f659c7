#include "core/net/network_end.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <utility>

namespace zorv::core {

namespace {

struct EndService {
    QMutex mutex;
    QThread* thread = nullptr; // guarded
    bool ending = false;       // guarded; once true, never false again
};

EndService& service()
{
    static EndService own;
    return own;
}

// Runs while the application object is destroyed: no new thread after this; the thread
// finishes what was posted to it (deferred deletions included) and is waited for.
void endTheEndThread()
{
    EndService& end = service();
    QThread* thread = nullptr;
    {
        QMutexLocker lock(&end.mutex);
        end.ending = true;
        thread = std::exchange(end.thread, nullptr);
    }
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
}

} // namespace

QThread* networkEnd()
{
    EndService& end = service();
    QMutexLocker lock(&end.mutex);
    if (end.ending || !QCoreApplication::instance())
        return nullptr;
    if (!end.thread) {
        end.thread = new QThread;
        end.thread->setObjectName(QStringLiteral("Zorv network end"));
        end.thread->start();
        qAddPostRoutine(endTheEndThread);
    }
    return end.thread;
}

void endOnNetworkEnd(QObject* object)
{
    if (!object)
        return;
    if (object->thread() != QThread::currentThread()) {
        // Its own thread deletes it: deleting it from here would race with that thread.
        object->deleteLater();
        return;
    }
    QList<QPointer<QNetworkReply>> replies;
    for (QNetworkReply* reply : object->findChildren<QNetworkReply*>())
        replies.append(reply);
    for (const QPointer<QNetworkReply>& reply : replies)
        delete reply.data(); // null when an earlier one took it along
    QThread* end = networkEnd();
    if (!end || end == QThread::currentThread()) {
        delete object;
        return;
    }
    object->setParent(nullptr);
    object->moveToThread(end);
    object->deleteLater();
}

NetworkAccess makeNetworkAccess()
{
    return NetworkAccess(new QNetworkAccessManager);
}

} // namespace zorv::core
