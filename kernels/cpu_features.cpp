#include "cpu_features.h"

#include <cpuid.h>

namespace {

const unsigned kAvx2 = 1, kAvx512Vbmi = 2;

// The register state the system saves on a task switch (XCR0); 0 when it does not say.
unsigned savedState() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((c & (osxsave | avx)) != (osxsave | avx)) return 0;
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return low;
}

unsigned detect() {
    const unsigned state = savedState();
    unsigned a, b, c, d;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
    unsigned found = 0;
    // SSE and the upper halves of the AVX registers.
    if ((state & 0x06) == 0x06 && (b & (1u << 5))) found |= kAvx2;
    // ... and the mask registers and the upper halves of the 512-bit registers; AVX-512
    // foundation (EBX bit 16) and BW (bit 30), VBMI (ECX bit 1).
    if ((state & 0xE6) == 0xE6 && (b & (1u << 16)) && (b & (1u << 30)) && (c & (1u << 1)))
        found |= kAvx512Vbmi;
    return found;
}

// cpuid is slow, and a trap to the hypervisor on virtual machines; ask once per process.
// A race between two first calls is harmless: both store the same answer.
unsigned features() {
    static int known = -1;
    if (known < 0) known = static_cast<int>(detect());
    return static_cast<unsigned>(known);
}

}  // namespace

bool processorHasAvx2() { return (features() & kAvx2) != 0; }

bool processorHasAvx512Vbmi() { return (features() & kAvx512Vbmi) != 0; }
