#include "core/net/answer_taking.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkReply>
#include <QThread>

namespace zorv::core {

namespace {

// Rides the network stack's side of one request (Qt's thread delegate) to the network thread,
// as its child: when that side begins the request (it takes its HTTP reply as a child), it is
// handed the read buffer there and then, on the network thread, before that thread can read any
// of the answer. The names are the stack's own; where they are missing nothing happens, and the
// buffer reaches the side as holdReadAhead hands it.
class BufferAtBegin : public QObject {
public:
    explicit BufferAtBegin(qint64 window) : window(window) {}

    bool eventFilter(QObject* side, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded
            && static_cast<QChildEvent*>(event)->child()->inherits("QHttpNetworkReply")) {
            QMetaObject::invokeMethod(side, "readBufferSizeChanged", Qt::DirectConnection, Q_ARG(qint64, window));
            side->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    const qint64 window;
};

// Watches the application's thread while a request is made, for the side of it that the network
// stack hands to its network thread (told by the side's move to that thread), and gives that
// side a BufferAtBegin before the move, so the two move together.
class HandOverWatch : public QObject {
public:
    explicit HandOverWatch(qint64 window, QObject* parent = nullptr) : QObject(parent), window(window) {}

    bool caughtOne() const { return caught; }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!caught && event->type() == QEvent::ThreadChange && object->inherits("QHttpThreadDelegate")) {
            caught = true;
            auto* begin = new BufferAtBegin(window);
            begin->setParent(object);
            object->installEventFilter(begin);
        }
        return false;
    }

private:
    const qint64 window;
    bool caught = false;
};

// A request with a body is handed to the network thread on a later turn, by the first call
// queued to its reply: the watch stands (as the reply's child) only while that call runs.
class NextTurnWatch : public QObject {
public:
    NextTurnWatch(qint64 window, QNetworkReply* reply) : QObject(reply), window(window) { reply->installEventFilter(this); }

    bool eventFilter(QObject* reply, QEvent* event) override
    {
        if (event->type() != QEvent::MetaCall)
            return false;
        reply->removeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(new HandOverWatch(window, this));
        deleteLater(); // after the call: the watch goes with this
        return false;
    }

private:
    const qint64 window;
};

} // namespace

QNetworkReply* startWithin(qint64 window, const std::function<QNetworkReply*()>& start)
{
    // The application's filters see the events of its own thread only.
    QCoreApplication* application = QCoreApplication::instance();
    const bool watched = window > 0 && application && QThread::currentThread() == application->thread();
    QNetworkReply* reply = nullptr;
    if (watched) {
        HandOverWatch watch(window);
        application->installEventFilter(&watch);
        reply = start();
        application->removeEventFilter(&watch);
        if (reply && !watch.caughtOne())
            new NextTurnWatch(window, reply);
    } else {
        reply = start();
    }
    if (reply && window > 0)
        holdReadAhead(reply, window);
    return reply;
}

void holdReadAhead(QNetworkReply* reply, qint64 window)
{
    reply->setReadBufferSize(window);
    QMetaObject::invokeMethod(
        reply, [reply, window] { reply->setReadBufferSize(window); }, Qt::QueuedConnection);
}

bool takeWithin(QNetworkReply* reply, QByteArray& taken, qint64 limit)
{
    const qint64 came = reply->bytesAvailable();
    if (came <= 0)
        return true;
    if (came > limit - taken.size())
        return false;
    taken += reply->read(came);
    return true;
}

} // namespace zorv::core
