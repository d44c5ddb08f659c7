#include "engine/freed_memory.h"

#include <malloc.h>

#include <mutex>

namespace zorv::engine {
namespace {

// Blocks below this size come from the threads' heaps (up to a 1080p picture); larger ones
// are mapped on their own and given back as they are freed.
constexpr int mappedFrom = 4 * 1024 * 1024;
// A heap gives memory back only once this much lies free at its top...
constexpr int trimmedFrom = 4 * 1024 * 1024;
// ...and keeps this much free there when it does; a thread's heap that is wholly free is kept
// as well (so that each thread's heap holds a few megabytes at most that no one uses).
constexpr int kept = 2 * 1024 * 1024;

} // namespace

void keepFreedMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Any one setting stops the library's own sliding thresholds, so all are set.
        mallopt(M_MMAP_THRESHOLD, mappedFrom);
        mallopt(M_TRIM_THRESHOLD, trimmedFrom);
        mallopt(M_TOP_PAD, kept);
    });
}

} // namespace zorv::engine
