#pragma once

namespace zorv::platform {

// Whether the C library's string functions on this processor move data through zmm16-31, the
// vector registers only AVX-512 has and nothing else of the process uses: glibc picks its EVEX
// variants of them (memcpy, strlen and the others) where AVX512VL is there and the system has
// enabled the AVX-512 register state. Asked of the processor itself (cpuid, and xgetbv for the
// state the kernel saves), as the C library asks it; a processor that a tool such as valgrind
// shows to the program answers as that tool shows it. It needs nothing of the C library's own
// initialisation.
bool stringFunctionsUseEvexRegisters();

} // namespace zorv::platform
