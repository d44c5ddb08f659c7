#include "core/net/answer_taking.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>

namespace zorv::core {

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
