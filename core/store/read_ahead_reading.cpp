#include "core/store/read_ahead_shared.h"

#include "platform/sha256_stream.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <system_error>
#include <thread>

namespace zorv::core {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ReadAhead", text); }

} // namespace

ReadAhead::Shared::Shared(qint64 askedAhead, qint64 length, qint64 start)
    : ahead(std::max(askedAhead, readAheadChunk)), size(length), finished(start >= length),
      hash(std::make_unique<platform::Sha256Stream>()), hashFrom(start), hashedTo(start)
{
}

ReadAhead::Shared::~Shared() = default;

QString deviceText(const QIODevice& device, const QString& otherwise)
{
    const QString text = device.errorString();
    if (text.isEmpty() || text == QLatin1String("Unknown error"))
        return otherwise;
    return text;
}

void ReadAheadNotice::send(ReadAhead::Shared& shared)
{
    if (!shared.reader || !shared.wanted || shared.noticePending)
        return;
    shared.noticePending = true;
    // Bound to the reader: dropped unrun when it is destroyed first. It cannot be destroyed
    // before this call, since its destructor clears `reader` under the mutex held here.
    ReadAhead* reader = shared.reader;
    QMetaObject::invokeMethod(reader, [reader] { reader->takeNotice(); }, Qt::QueuedConnection);
}

namespace {

// The hashing thread, ended once the reading ends and before the device is let go of.
struct HashingThread {
    ReadAhead::Shared& shared;
    std::thread thread;

    void end()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard lock(shared.mutex);
            shared.stop = true;
        }
        shared.hashWake.notify_all();
        thread.join();
    }
    ~HashingThread() { end(); }
};

} // namespace

void readAheadOn(std::shared_ptr<ReadAhead::Shared> shared, ReadAhead::Device device, qint64 position)
{
    ReadAhead::Shared& s = *shared;
    bool mustSeek = device->pos() != position;

    HashingThread hashing{s, {}};
    try {
        hashing.thread = std::thread([&s] { hashAheadOn(s); });
    } catch (const std::system_error&) {
        std::lock_guard lock(s.mutex);
        s.failure = tr("No thread could be begun to hash it on.");
        ReadAheadNotice::send(s);
    }

    std::unique_lock lock(s.mutex);
    for (;;) {
        // A read waits until a whole chunk fits beside what is held, so that never more than
        // `ahead` bytes are (ahead is at least one chunk, so nothing held always fits).
        const auto nextLength = [&] { return std::min(s.size - position, readAheadChunk); };
        s.wake.wait(lock, [&] {
            return s.stop || s.seekAsked || (!s.finished && s.failure.isEmpty() && s.held() + nextLength() <= s.ahead);
        });
        if (s.stop)
            break;
        if (s.seekAsked) {
            position = s.seekTarget;
            s.seekAsked = false;
            mustSeek = true;
            // The piece being hashed still holds its memory until the hashing lets go of it.
            s.unhashed.clear();
            s.unhashedBytes = s.hashing;
            ++s.run;
            s.hashFrom = position;
            s.hashedTo = position;
            s.hashWake.notify_all();
        }
        if (!s.failure.isEmpty())
            continue;
        if (position >= s.size) {
            s.finished = true;
            ReadAheadNotice::send(s);
            continue;
        }

        const std::uint64_t seeksBefore = s.seeks;
        const qint64 length = nextLength();
        lock.unlock();

        QByteArray chunk;
        QString failure;
        if (mustSeek && !device->seek(position)) {
            failure = deviceText(*device, tr("It could not be read from where it was to be read again."));
        } else {
            mustSeek = false;
            chunk.resize(length);
            const qint64 got = device->read(chunk.data(), length);
            if (got < 0)
                failure = deviceText(*device, tr("It could not be read."));
            else if (got == 0)
                failure = tr("It ended before its length: it was changed while it was read.");
            else
                chunk.truncate(got);
        }

        lock.lock();
        if (s.stop)
            break;
        if (s.seeks != seeksBefore)
            continue; // read for a place the consumer has left; the next turn takes the new one
        if (!failure.isEmpty()) {
            s.failure = failure;
        } else {
            position += chunk.size();
            s.waiting += chunk.size();
            s.unhashedBytes += chunk.size();
            s.unhashed.push_back(chunk);
            s.chunks.push_back(std::move(chunk));
            s.finished = position >= s.size;
            s.hashWake.notify_all();
        }
        ReadAheadNotice::send(s);
    }
    lock.unlock();
    hashing.end();
    device.reset();
}

} // namespace zorv::core
