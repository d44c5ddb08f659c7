#pragma once

#include <string>

namespace zorv::platform {

// Makes this process bind every library's symbols when the library is loaded, those the system
// links to be bound lazily on their first call included (the C++ runtime, X11, GStreamer, Mesa
// and the libraries it opens later). A lazily bound call has the dynamic linker save the
// calling thread's whole vector state onto that thread's stack the first time it is made, and
// on a processor whose C library copies strings through zmm16-31 (they are its string
// functions' alone) that state holds what was copied last, a password as soon as any other data;
// nothing wipes it there. The dynamic linker decides it only as a program starts, so where that
// processor runs it, this starts the program again in place (the same process, its name, its
// arguments and descriptors) with LD_BIND_NOW in its environment: the very file the kernel
// started, through /proc/self/exe, and only where the kernel started this program itself (not
// the dynamic loader, or another program, that loaded it). A process already started so, or one
// that needs no second start, goes on as it is; so does one where the second start cannot be
// made, and whyBoundLazily() tells why.
//
// The environment's ZORV_TEST_PROCESSOR, for tests only, takes the processor for one whose
// string functions use zmm16-31 ("avx512") or for one whose do not ("plain").
//
// It reads the environment it is given, not the C library's, so that it may run from the
// program's pre-initialisation array, before any library has initialised itself (the cheapest
// moment to start again), or from a constructor.
void startBoundAtLoad(char** argv, char** environment);

// Why the start above, where it was needed, could not start the process again bound at load.
struct LazyBinding {
    enum class Cause {
        none,
        // The kernel started another program, which loaded this one: the dynamic loader run
        // as a command, say. Starting /proc/self/exe again would start that program.
        startedThroughAnotherProgram,
        // /proc/self/exe did not open (no /proc in this mount namespace, say); error holds errno.
        ownFileUnopened,
        // The second start failed (an argument list near the system's limit, no memory); errno.
        secondStartFailed,
    };
    Cause cause = Cause::none;
    int error = 0;

    bool bindsLazily() const { return cause != Cause::none; }
    // One sentence without a full stop, for the user: why the libraries bind lazily.
    std::string sentence() const;
};
LazyBinding whyBoundLazily();

// Takes the variables the start above set (and the tests' word) out of the environment again,
// so that the programs this one starts get the environment it was given. Call it once the C
// library is initialised (in main, or in a constructor).
void forgetStartedBound();

} // namespace zorv::platform
