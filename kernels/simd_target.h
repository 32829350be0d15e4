// The instruction sets a vector routine is compiled for. Module code is built for the plain
// processor; only functions marked with one of these may use vector instructions, and they are
// called only when processorFeatures() (cpu_features.h) names the set.
#pragma once

#define VW_SSE2 __attribute__((target("sse2")))
#define VW_SSSE3 __attribute__((target("ssse3")))
#define VW_AVX2 __attribute__((target("avx2")))
#define VW_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
