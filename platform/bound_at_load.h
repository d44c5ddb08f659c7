#pragma once

namespace zorv::platform {

// Makes this process bind every library's symbols when the library is loaded, those the system
// links to be bound lazily on their first call included (the C++ runtime, X11, GStreamer, Mesa
// and the libraries it opens later). A lazily bound call has the dynamic linker save the
// calling thread's whole vector state onto that thread's stack the first time it is made, and
// on a processor with AVX-512 that state holds what glibc's string functions copied last
// (zmm16-31 are theirs alone), a password as soon as any other data; nothing wipes it there.
// The dynamic linker decides it only as a program starts, so the first call starts the program
// again in place (the same process, its arguments and descriptors) with LD_BIND_NOW set, before
// anything of the program has run; the second takes the variable away again, so that the
// programs this one starts get the environment it was given. A process already started so, or
// one that cannot be started again, goes on as it is. Call it first thing in main.
void bindEveryLibraryAtLoad(char** argv);

} // namespace zorv::platform
