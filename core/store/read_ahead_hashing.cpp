#include "core/store/read_ahead_shared.h"

#include "platform/sha256_stream.h"

namespace zorv::core {

void hashAheadOn(ReadAhead::Shared& s)
{
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.hashWake.wait(lock, [&] { return s.stop || s.hashedRun != s.run || !s.unhashed.empty(); });
        if (s.stop)
            return;
        if (s.hashedRun != s.run) {
            s.hash->reset();
            s.hashedRun = s.run;
        } else {
            QByteArray piece = std::move(s.unhashed.front());
            s.unhashed.pop_front();
            const qint64 length = piece.size();
            s.hashing = length;
            const std::uint64_t run = s.run;
            lock.unlock();
            s.hash->add(QByteArrayView(piece));
            piece = QByteArray(); // let go of before it stops counting as held
            lock.lock();
            const qint64 heldBefore = s.held();
            s.unhashedBytes -= length;
            s.hashing = 0;
            if (s.run == run)
                s.hashedTo += length;
            if (!s.madeRoom(heldBefore) && !s.hashedWhole())
                continue;
        }
        // Room for the reading, or a digest that may be waited for.
        s.wake.notify_all();
    }
}

} // namespace zorv::core
