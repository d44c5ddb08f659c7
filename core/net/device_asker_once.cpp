#include "core/net/device_asker_once.h"

#include "base/wipe.h"

namespace zorv::core::detail {

SentOnce::SentOnce(const QByteArray& body, QObject* parent)
    : QIODevice(parent), bytes(body.constData(), body.size()), total(body.size())
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

SentOnce::SentOnce(QIODevice* from, QObject* parent)
    : QIODevice(parent), source(from), total(from->size() - from->pos())
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    connect(from, &QIODevice::readyRead, this, &QIODevice::readyRead);
    connect(from, &QIODevice::readChannelFinished, this, &QIODevice::readChannelFinished);
}

SentOnce::~SentOnce()
{
    // Wiped in place only while no one shares the bytes.
    base::wipe(bytes);
}

bool SentOnce::atEnd() const
{
    if (source)
        return given >= total || source->atEnd();
    return given >= total;
}

qint64 SentOnce::bytesAvailable() const
{
    if (source)
        return qMin(source->bytesAvailable(), total - given);
    return total - given;
}

bool SentOnce::seek(qint64 position)
{
    if (position != given)
        return false;
    return QIODevice::seek(position);
}

bool SentOnce::reset()
{
    // The stack rewinds a body only to send its request again. An empty body is never
    // read, so "nothing read yet" cannot tell a first send from a second one: always no.
    return false;
}

qint64 SentOnce::readData(char* data, qint64 most)
{
    most = qMin(most, total - given);
    if (most <= 0)
        return given >= total ? -1 : 0;
    qint64 read = 0;
    if (source) {
        read = source->read(data, most);
        if (read < 0)
            return -1;
    } else {
        std::memcpy(data, bytes.constData() + given, size_t(most));
        read = most;
    }
    given += read;
    return read;
}

} // namespace zorv::core::detail
