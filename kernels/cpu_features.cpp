#include "cpu_features.h"

#include <cpuid.h>

namespace {

bool detectAvx2() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((c & (osxsave | avx)) != (osxsave | avx)) return false;
    // XCR0 bits 1 and 2: the system saves the SSE and the upper AVX register halves.
    unsigned xcr0Low, xcr0High;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    (void)xcr0High;
    if ((xcr0Low & 6u) != 6u) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 5)) != 0;
}

}  // namespace

bool processorHasAvx2() {
    // cpuid is slow, and a trap to the hypervisor on virtual machines; ask once per process.
    // A race between two first calls is harmless: both store the same answer.
    static int known = -1;
    if (known < 0) known = detectAvx2() ? 1 : 0;
    return known == 1;
}
