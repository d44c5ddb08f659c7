#include "platform/evex_processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace zorv::platform {

bool stringFunctionsUseEvexRegisters()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(1, 0, eax, ebx, ecx, edx);
    constexpr unsigned osxsave = 1u << 27;
    if ((ecx & osxsave) == 0)
        return false;
    // The state the kernel saves and restores: SSE, AVX, the opmask registers, the upper halves
    // of zmm0-15 and zmm16-31; without all of it the C library takes AVX-512 for unusable.
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr unsigned avx512State = 0xe6;
    if ((low & avx512State) != avx512State)
        return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    constexpr unsigned avx512f = 1u << 16;
    constexpr unsigned avx512vl = 1u << 31;
    return (ebx & avx512f) != 0 && (ebx & avx512vl) != 0;
#else
    return false;
#endif
}

} // namespace zorv::platform
