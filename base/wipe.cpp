#include "base/wipe.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <new>
#include <string.h>

namespace zorv::base {

namespace {

std::atomic<WipeWatcher> watcher{nullptr};

} // namespace

void wipe(void* pointer, qint64 length)
{
    if (!pointer || length < 1)
        return;
    // explicit_bzero is glibc's zeroing that no dead-store elimination may drop.
    explicit_bzero(pointer, static_cast<size_t>(length));
    if (const WipeWatcher told = watcher.load(std::memory_order_acquire))
        told(pointer, length);
}

void wipe(QByteArray& bytes)
{
    // isDetached() is false for a shared buffer and for raw or literal data alike, so
    // data() below never copies and never writes into memory the array does not own.
    if (bytes.isEmpty() || !bytes.isDetached())
        return;
    wipe(bytes.data(), bytes.size());
}

void wipe(QString& text)
{
    if (text.isEmpty() || !text.isDetached())
        return;
    wipe(text.data(), text.size() * qint64(sizeof(QChar)));
}

void wipeHandedOver(const QString& text)
{
    // Without a header of its own the data is static or raw, and not ours to write.
    if (text.isEmpty() || !text.data_ptr().isMutable())
        return;
    wipe(const_cast<QChar*>(text.constData()), text.size() * qint64(sizeof(QChar)));
}

void wipeHandedOver(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !const_cast<QByteArray&>(bytes).data_ptr().isMutable()) // data_ptr() copies nothing
        return;
    wipe(const_cast<char*>(bytes.constData()), bytes.size());
}

QByteArray takeWiped(void* pointer, qint64 length, qint64 limit)
{
    if (!pointer || length < 1)
        return {};
    QByteArray copy;
    if (length <= qMax<qint64>(limit, 0)) {
        try {
            copy = QByteArray(static_cast<const char*>(pointer), qsizetype(length));
        } catch (const std::bad_alloc&) {
            copy = QByteArray();
        }
    }
    wipe(pointer, length);
    return copy;
}

void setWipeWatcher(WipeWatcher next)
{
    watcher.store(next, std::memory_order_release);
}

} // namespace zorv::base
