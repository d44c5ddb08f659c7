#pragma once

#include "core/store/read_ahead.h"

#include <QByteArray>
#include <QString>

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
    std::condition_variable wake; // room made, seek asked, stop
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
    // The run of SHA-256 over what is read: begun at hashFrom, through hashedTo. Only the
    // reading thread changes it; it is read elsewhere only under the mutex once the run
    // reached the end with no seek asked, when the reading thread leaves it alone.
    std::unique_ptr<platform::Sha256Stream> hash;
    qint64 hashFrom = 0;
    qint64 hashedTo = 0;

    Shared(qint64 askedAhead, qint64 length, qint64 start);
    ~Shared();
};

struct ReadAheadNotice {
    // Under the mutex, on the reading thread: tells a consumer that waits that there is
    // something new (bytes, the end or a failure), once until it reads again.
    static void send(ReadAhead::Shared& shared);
};

// Reads the device ahead from the position until the reader is gone, then deletes the
// device. Runs on the thread that calls it; the device must belong to that thread.
void readAheadOn(std::shared_ptr<ReadAhead::Shared> shared, ReadAhead::Device device, qint64 position);

// The device's error text, unless it has none worth showing.
QString deviceText(const QIODevice& device, const QString& otherwise);

} // namespace zorv::core
