#pragma once

#include "core/store/read_ahead.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace zorv::platform {
class Sha256Stream;
}

namespace zorv::core {

// The largest single read of the device, and the least read-ahead that may be asked.
inline constexpr qint64 readAheadChunk = 262144;

// What the reader and its reading thread share; every field is guarded by the mutex.
struct ReadAhead::Shared {
    std::mutex mutex;
    std::condition_variable wake; // room made, seek asked, stop, a run hashed whole
    qint64 ahead = 4194304;       // how many bytes may wait in memory
    qint64 size = 0;              // the device's length, taken once at the start
    std::deque<QByteArray> chunks; // read and not yet taken, in file order
    qint64 taken = 0;              // bytes of the first chunk already given out
    qint64 waiting = 0;            // bytes in chunks not yet taken
    qint64 seekTarget = 0;
    bool seekAsked = false;
    std::uint64_t seeks = 0; // a chunk read across a seek is thrown away
    bool finished = false;   // everything up to size has been read
    QString failure;         // why reading stopped; empty while all is well
    bool stop = false;       // the reader is gone: the thread is to end
    ReadAhead* reader = nullptr; // for notices; null once it is gone
    bool wanted = false;         // the consumer found nothing and waits for readyRead
    bool noticePending = false;
    // The run of SHA-256 over what is read, on a hashing thread of its own beside the reading
    // thread, so that neither reading nor the consumer waits for it. The reading thread
    // queues what it read in `unhashed` too (the same bytes as in `chunks`, shared), and
    // begins a run at hashFrom at the start and at every seek it takes, counting them in
    // `run`. The hashing thread resets `hash` for a new run (hashedRun), passes the queued
    // bytes through it outside the mutex, and counts them in hashedTo; nobody else touches
    // `hash` but under the mutex once the run hashed through to the end.
    std::condition_variable hashWake; // bytes to hash, a new run, stop
    std::deque<QByteArray> unhashed;  // read and not yet hashed, in file order
    qint64 unhashedBytes = 0;         // in `unhashed` and the piece being hashed: they hold memory too
    qint64 hashing = 0;               // bytes of the piece being hashed now
    std::unique_ptr<platform::Sha256Stream> hash;
    std::uint64_t run = 0;
    std::uint64_t hashedRun = 0;
    qint64 hashFrom = 0;
    qint64 hashedTo = 0;

    // Bytes held in memory: what the consumer has not taken and what is not yet hashed,
    // both tails of what was read, so the larger of the two.
    qint64 held() const { return std::max(waiting, unhashedBytes); }
    // Whether what was let go of since `held()` was heldBefore made room for the next read
    // that waits, so that the reading thread is woken then and not for every small step.
    bool madeRoom(qint64 heldBefore) const
    {
        const qint64 room = ahead - readAheadChunk;
        return heldBefore > room && held() <= room;
    }
    // Where the run of the hashing begins: at the place of a seek not yet taken.
    qint64 runFrom() const { return seekAsked ? seekTarget : hashFrom; }
    // The run that began at hashFrom has hashed through to the end.
    bool hashedWhole() const { return hashedRun == run && hashedTo == size; }

    Shared(qint64 askedAhead, qint64 length, qint64 start);
    ~Shared();
};

struct ReadAheadNotice {
    // Under the mutex, on the reading thread: tells a consumer that waits that there is
    // something new (bytes, the end or a failure), once until it reads again.
    static void send(ReadAhead::Shared& shared);
};

// Reads the device ahead from the position until the reader is gone, then deletes the
// device; hashes what it read on a thread it begins and ends. Runs on the thread that calls
// it; the device must belong to that thread.
void readAheadOn(std::shared_ptr<ReadAhead::Shared> shared, ReadAhead::Device device, qint64 position);

// Hashes what the reading queues until the reader is gone.
void hashAheadOn(ReadAhead::Shared& shared);

// The device's error text, unless it has none worth showing.
QString deviceText(const QIODevice& device, const QString& otherwise);

} // namespace zorv::core
