#pragma once

#include <QtGlobal>

namespace zorv::platform {

// One loaded image of the program's own code: its executable, or one of its own libraries
// (libzorv_*) when the build links the layers as shared libraries. `base` is the load address
// the image's own addresses are counted from, so an offset from it is what the image's symbols
// name.
struct OwnModule {
    char name[64] = {};    // "application" for the executable, else the library's file name
    char buildId[65] = {}; // its GNU build id in lower-case hexadecimal; empty when it has none
    quintptr base = 0;
    quintptr begin = 0;
    quintptr end = 0; // one past the last byte
    bool holds(quintptr address) const { return address >= begin && address < end; }
};

// Every image of the program's own code, as loaded when they were read.
struct OwnModules {
    static constexpr int most = 16;
    OwnModule modules[most];
    int count = 0;
    // The module holding address; null when none does. Async-signal-safe.
    const OwnModule* find(quintptr address) const;
};

// Read once at start, before any handler may need them: the executable first.
OwnModules ownModules();
// Now in UTC as 100-nanosecond units since 1 January 1601. Async-signal-safe.
quint64 utcFileTimeNow();

// Told of a fatal signal on the thread that took it: the signal's number and the address of
// the instruction at fault (0 when the signal was sent rather than caused). It must use only
// async-signal-safe calls.
using FatalSignalHandler = void (*)(int signal, quintptr address);

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, run on an alternate
// stack of the calling thread (so a stack overflow there can still be told), keeping what was
// in place before. After the handler the signal takes its default course and ends the process.
// False when the system refused; nothing is left half installed then.
bool installFatalSignals(FatalSignalHandler handler);
// Puts back what was in place before installFatalSignals.
void restoreFatalSignals();

} // namespace zorv::platform
