#include "cpu_features.h"

#include <cpuid.h>

namespace {

// The register state the system saves on a task switch (XCR0); 0 when it does not say.
unsigned savedState(unsigned leaf1Ecx) {
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((leaf1Ecx & (osxsave | avx)) != (osxsave | avx)) return 0;
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return low;
}

unsigned detect() {
    unsigned a, b, c, d;
    // __get_cpuid fails on a processor without the instruction (before the later 486s).
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    // SSE2 (EDX bit 26) and FXSR (bit 24), the instruction by which the system saves the xmm
    // registers; every Windows that runs our hosts does so.
    if ((d & (1u << 26)) == 0 || (d & (1u << 24)) == 0) return 0;
    unsigned found = kFeatureSse2;
    if (c & (1u << 9)) found |= kFeatureSsse3;
    const unsigned state = savedState(c);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return found;
    // SSE and the upper halves of the AVX registers.
    if ((state & 0x06) == 0x06 && (b & (1u << 5))) found |= kFeatureAvx2;
    // ... and the mask registers and the upper halves of the 512-bit registers; AVX-512
    // foundation (EBX bit 16) and BW (bit 30), VBMI (ECX bit 1).
    if ((state & 0xE6) == 0xE6 && (b & (1u << 16)) && (b & (1u << 30)) && (c & (1u << 1)))
        found |= kFeatureAvx512Vbmi;
    return found;
}

}  // namespace

// cpuid is slow, and a trap to the hypervisor on virtual machines; ask once per process.
// A race between two first calls is harmless: both store the same answer.
unsigned processorFeatures() {
    static int known = -1;
    if (known < 0) known = static_cast<int>(detect());
    return static_cast<unsigned>(known);
}
