// The unaligned vector loads of a row's bytes that every x86 vector version uses. Internal linkage: each
// file that uses them keeps its own copy, so no shared inline function with vector code can be
// handed by the linker to plain code. The SSE2 load inlines into SSSE3 and AVX2 code alike.
#pragma once

#include <immintrin.h>
#include <stdint.h>

#include "simd_target.h"

namespace {

VW_SSE2 inline __m128i load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VW_AVX2 inline __m256i load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VW_AVX512_VBMI inline __m512i load512(const uint8_t* p) { return _mm512_loadu_si512(p); }

}  // namespace
