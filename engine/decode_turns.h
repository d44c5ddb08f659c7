#pragma once

#include "engine/decode_pool.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace zorv::engine {

// What Gpu::stats answers: the turns' figures since the last time they were taken.
struct TurnStats {
    std::int32_t mostDecoding = 0;
    double longestWaitMs = 0;
    std::uint64_t waits = 0;
    std::uint64_t offeredWhileWaiting = 0;
    std::uint64_t offered = 0;
    std::uint64_t decodes = 0;
    std::int32_t admitted = 0;
    std::int32_t waiting = 0;
};

// Lets only a few registered streams decode at once and queues the others in order of
// arrival. Streams that are not registered pass straight to the pool. Every operation takes
// the turns lock, which may be held while the pool lock is taken, never the other way.
class DecodeTurns {
public:
    struct Entry {
        explicit Entry(DecodePool::Work* work) : work(work) {}
        DecodePool::Work* work;
        std::atomic<bool> registered{false};
        std::atomic<bool> closed{false};
    };

    DecodeTurns(DecodePool& pool, int limit, DecodePool::Clock clock = {});

    void offer(Entry& entry, int count);
    bool isAdmitted(Entry& entry);
    void release(Entry& entry);
    void close(Entry& entry);
    bool setRegistered(Entry& entry, bool on);
    void decodeBegins();
    void decodeEnds();
    TurnStats takeStats();

private:
    struct Waiting {
        Entry* entry;
        std::int64_t sinceUs;
    };
    void admitNext();
    bool isWaiting(Entry& entry) const;

    DecodePool& pool;
    int limit;
    DecodePool::Clock clock;
    std::mutex lock;
    std::vector<Entry*> admitted;
    std::deque<Waiting> waiting;
    int underWay = 0;
    TurnStats stats;
};

} // namespace zorv::engine
