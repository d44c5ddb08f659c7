#pragma once

// What one thread hands another through a queue whose lock ThreadSanitizer cannot see: GLib's
// main contexts and GStreamer's promises (their GMutex works on futexes), Qt's posted events
// (Qt is not built with it). handOver before the hand-over and takeOver where the other
// thread picks it up tell a -fsanitize=thread build of the order the queue gives; in any
// other build they are nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace zorv::base {

inline void handOver([[maybe_unused]] const void* what)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(what));
#endif
}

inline void takeOver([[maybe_unused]] const void* what)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(what));
#endif
}

} // namespace zorv::base
