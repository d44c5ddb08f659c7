#include "core/store/read_ahead.h"

#include "core/store/read_ahead_shared.h"
#include "platform/sha256_stream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace zorv::core {

namespace {

base::Error unreadable(const char* message)
{
    return base::Error(QStringLiteral("unreadable"), QCoreApplication::translate("ReadAhead", message));
}

// Why a device cannot be read ahead from a place; nothing when it can.
std::optional<base::Error> unfitFor(const QIODevice& device)
{
    if (!device.isOpen() || !device.isReadable() || device.isSequential())
        return unreadable("It is no file that is read at a place.");
    if (device.size() < 0) {
        return base::Error(QStringLiteral("unreadable"),
                           deviceText(device, QCoreApplication::translate("ReadAhead", "Its length is not known.")));
    }
    return std::nullopt;
}

// The caller's side of `open`: the answer and the context that guards it. It is only
// touched, and last released, on the main thread.
struct Delivery {
    QPointer<QObject> context;
    ReadAhead::Answer answer;
};

void deliver(std::shared_ptr<Delivery> delivery, base::Error error)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [delivery = std::move(delivery), error = std::move(error)]() mutable {
            if (delivery->context && delivery->answer)
                delivery->answer(std::move(error));
        },
        Qt::QueuedConnection);
}

} // namespace

ReadAhead::ReadAhead(std::shared_ptr<Shared> shared, qint64 length, qint64 position)
    : shared(std::move(shared)), length(length)
{
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (position > 0)
        QIODevice::seek(position);
    std::lock_guard lock(this->shared->mutex);
    this->shared->reader = this;
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard lock(shared->mutex);
        shared->stop = true;
        shared->reader = nullptr;
        shared->chunks.clear();
        shared->taken = 0;
        shared->waiting = 0;
        shared->unhashed.clear();
    }
    shared->wake.notify_all();
    shared->hashWake.notify_all();
}

void ReadAhead::open(Opener opener, QObject* context, Answer answer, qint64 ahead)
{
    auto delivery = std::make_shared<Delivery>(Delivery{context, std::move(answer)});
    try {
        std::thread([opener = std::move(opener), delivery, ahead]() mutable {
            if (!opener) {
                deliver(std::move(delivery), unreadable("Nothing to read."));
                return;
            }
            base::Result<Device> opened = opener();
            opener = nullptr;
            if (!opened.ok()) {
                deliver(std::move(delivery), opened.takeError());
                return;
            }
            Device device = std::move(opened).value();
            if (!device) {
                deliver(std::move(delivery), unreadable("Nothing to read."));
                return;
            }
            if (std::optional<base::Error> unfit = unfitFor(*device)) {
                device.reset();
                deliver(std::move(delivery), std::move(*unfit));
                return;
            }
            const qint64 length = device->size();
            auto shared = std::make_shared<Shared>(ahead, length, 0);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [delivery = std::move(delivery), shared, length]() {
                    if (!delivery->context) {
                        {
                            std::lock_guard lock(shared->mutex);
                            shared->stop = true;
                        }
                        shared->wake.notify_all();
                        return;
                    }
                    std::unique_ptr<ReadAhead> reader(new ReadAhead(shared, length, 0));
                    if (delivery->answer)
                        delivery->answer(std::move(reader));
                },
                Qt::QueuedConnection);
            readAheadOn(std::move(shared), std::move(device), 0);
        }).detach();
    } catch (const std::system_error&) {
        deliver(std::move(delivery), unreadable("No thread could be begun to read it on."));
    }
}

std::unique_ptr<ReadAhead> ReadAhead::over(Device device, qint64 ahead)
{
    if (!device || device->parent() || unfitFor(*device))
        return nullptr;
    const qint64 length = device->size();
    const qint64 position = std::clamp(device->pos(), qint64(0), length);
    auto shared = std::make_shared<Shared>(ahead, length, position);
    std::unique_ptr<ReadAhead> reader(new ReadAhead(shared, length, position));

    // The device is handed to the new thread with no thread at all in between, since an
    // object can only be pushed from its own thread or pulled when it has none.
    device->moveToThread(nullptr);
    try {
        std::thread([shared, device = device.get(), position]() mutable {
            device->moveToThread(QThread::currentThread());
            readAheadOn(std::move(shared), Device(device), position);
        }).detach();
        device.release();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return reader;
}

QString ReadAhead::problem() const
{
    std::lock_guard lock(shared->mutex);
    return shared->failure;
}

bool ReadAhead::hashesFrom(qint64 position) const
{
    std::lock_guard lock(shared->mutex);
    return shared->runFrom() == position;
}

QByteArray ReadAhead::digestFrom(qint64 position) const
{
    std::unique_lock lock(shared->mutex);
    if (shared->runFrom() != position)
        return {};
    // Sent to the end, the run has nothing to read.
    if (shared->seekAsked)
        return position == shared->size ? platform::Sha256Stream().digest() : QByteArray();
    // Once everything is read, what is not hashed yet is in memory and hashed in a moment:
    // it is waited for then.
    shared->wake.wait(lock, [this] {
        return shared->stop || shared->seekAsked || !shared->finished || shared->hashedWhole();
    });
    if (shared->seekAsked || shared->hashFrom != position || !shared->hashedWhole())
        return {};
    return shared->hash->digest();
}

bool ReadAhead::isSequential() const { return false; }

qint64 ReadAhead::size() const { return length; }

bool ReadAhead::seek(qint64 position)
{
    if (position < 0 || position > length)
        return false;
    if (position == pos())
        return QIODevice::seek(position);
    if (!QIODevice::seek(position))
        return false;
    {
        std::lock_guard lock(shared->mutex);
        shared->chunks.clear();
        shared->taken = 0;
        shared->waiting = 0;
        shared->seekTarget = position;
        shared->seekAsked = true;
        ++shared->seeks;
        shared->finished = position == length;
    }
    shared->wake.notify_all();
    return true;
}

qint64 ReadAhead::readData(char* data, qint64 maxSize)
{
    std::unique_lock lock(shared->mutex);
    qint64 copied = 0;
    while (copied < maxSize && !shared->chunks.empty()) {
        const QByteArray& front = shared->chunks.front();
        const qint64 count = std::min(qint64(front.size()) - shared->taken, maxSize - copied);
        std::memcpy(data + copied, front.constData() + shared->taken, size_t(count));
        copied += count;
        shared->taken += count;
        if (shared->taken == front.size()) {
            shared->chunks.pop_front();
            shared->taken = 0;
        }
    }
    // The reading thread waits for room for a whole chunk: wake it only when this read made
    // that room, not for every small read the network stack makes.
    const qint64 heldBefore = shared->held();
    shared->waiting -= copied;
    const bool madeRoom = shared->madeRoom(heldBefore);
    if (copied > 0) {
        lock.unlock();
        if (madeRoom)
            shared->wake.notify_all();
        return copied;
    }
    if (!shared->failure.isEmpty()) {
        const QString failure = shared->failure;
        lock.unlock();
        setErrorString(failure);
        return -1;
    }
    if (!shared->finished)
        shared->wanted = true;
    return 0;
}

qint64 ReadAhead::writeData(const char*, qint64) { return -1; }

void ReadAhead::takeNotice()
{
    {
        std::lock_guard lock(shared->mutex);
        shared->wanted = false;
        shared->noticePending = false;
    }
    QPointer<ReadAhead> self(this);
    Q_EMIT readyRead();
    if (!self)
        return;
    bool ended;
    {
        std::lock_guard lock(shared->mutex);
        ended = shared->chunks.empty() && (shared->finished || !shared->failure.isEmpty());
    }
    if (ended)
        Q_EMIT readChannelFinished();
}

} // namespace zorv::core
