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
// The dynamic linker reads every LD_BIND_NOW of the environment in order, so the last one decides
// (not empty: bound at load); the start reads it so too, and the second start's environment holds
// one LD_BIND_NOW only, its own.
//
// The environment's ZORV_TEST_PROCESSOR, for tests, takes the processor for one whose string
// functions use zmm16-31 ("avx512") or for one whose do not ("plain"). Where that turns the
// second start off on a processor that needs it, the process binds lazily and whyBoundLazily()
// tells so, as for any other cause.
//
// The second start takes back the name the kernel gave the first start, and only where this
// program's own first start made it, for this very process: a variable of the environment from a
// parent names the program nothing.
//
// It reads the environment it is given, not the C library's, so that it may run from the
// program's pre-initialisation array, before any library has initialised itself (the cheapest
// moment to start again), or from a constructor.
void startBoundAtLoad(char** argv, char** environment);

// Why the start above, where the processor needs it, did not start the process again bound at
// load.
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
        // The tests' word ZORV_TEST_PROCESSOR=plain took a processor that needs the second start
        // for one that does not.
        processorTakenForPlain,
    };
    Cause cause = Cause::none;
    int error = 0;

    bool bindsLazily() const { return cause != Cause::none; }
    // One sentence without a full stop, for the user: why the libraries bind lazily.
    std::string sentence() const;
};
LazyBinding whyBoundLazily();

// What the start above makes of the environment it was given and of the processor's answer
// (whether its string functions use zmm16-31), before it looks at how the process was started.
struct StartChoice {
    // Bound at load already: the environment's last LD_BIND_NOW is not empty.
    bool bound = false;
    // To be started again bound at load.
    bool again = false;
    // Neither: why it binds lazily where the processor needs the second start (none where it
    // needs none).
    LazyBinding::Cause cause = LazyBinding::Cause::none;
};
StartChoice chooseStart(char** environment, bool stringFunctionsUseEvex);

// Takes the variables the start above set (and the tests' word) out of the environment again,
// so that the programs this one starts get the environment it was given. A ZORV_STARTED_BOUND
// that this program's own first start did not make for this process (a parent's) is taken out
// too; the LD_BIND_NOW beside it is then the parent's, and stays. Call it once the C
// library is initialised (in main, or in a constructor).
void forgetStartedBound();

} // namespace zorv::platform
