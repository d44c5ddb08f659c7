#pragma once

namespace zorv::platform {

// Makes this process bind every library's symbols when the library is loaded, those the system
// links to be bound lazily on their first call included (the C++ runtime, X11, GStreamer, Mesa
// and the libraries it opens later). A lazily bound call has the dynamic linker save the
// calling thread's whole vector state onto that thread's stack the first time it is made, and
// on a processor with AVX-512 that state holds what glibc's string functions copied last
// (zmm16-31 are theirs alone), a password as soon as any other data; nothing wipes it there.
// The dynamic linker decides it only as a program starts, so this starts the program again in
// place (the same process, its arguments and descriptors) with LD_BIND_NOW in its environment.
// A process already started so, or one that cannot be started again, goes on as it is.
//
// It reads the environment it is given, not the C library's, so that it may run from the
// program's pre-initialisation array, before any library has initialised itself (the cheapest
// moment to start again), or from a constructor.
void startBoundAtLoad(char** argv, char** environment);

// Takes the variables the start above set out of the environment again, so that the programs
// this one starts get the environment it was given. Call it once the C library is initialised
// (in main, or in a constructor).
void forgetStartedBound();

} // namespace zorv::platform
