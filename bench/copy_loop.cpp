/*
 * Copies a buffer with unaligned vector loads and stores, and picks which of three loops a caller
 * gets. chosenCopyLoop tests the processor and hands back a plain function pointer, so the copies
 * themselves carry no feature test. The loops share one signature and keep no state, and the two
 * vector loops leave buffers shorter than one vector to memcpy. Source and destination must not
 * overlap.
 */
#include "copy_loop.h"

#include <immintrin.h>
#include <string.h>

#include "cpu_features.h"
#include "simd_target.h"

namespace bench {

namespace {

// Four vectors a step, then one vector that ends with the buffer (it may cover bytes already
// copied), as a kernel walks a row.
VW_AVX2 void copyAvx2(const uint8_t* from, uint8_t* to, size_t bytes) {
    // The closing store starts 32 bytes before the end, so a shorter buffer would be read and
    // written ahead of its start.
    if (bytes < 32) {
        memcpy(to, from, bytes);
        return;
    }
    size_t i = 0;
    // With 200 bytes this loop copies 0 to 127, the next one 128 to 191, and the closing vector
    // 168 to 199, writing 24 bytes twice with the same values.
    for (; i + 128 <= bytes; i += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 96), d);
    }
    for (; i + 32 <= bytes; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    if (i < bytes)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + bytes - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + bytes - 32)));
}

// The same scheme at half the width: 100 bytes go as 64, then two vectors up to 96, then one over
// 84 to 99.
VW_SSE2 void copySse2(const uint8_t* from, uint8_t* to, size_t bytes) {
    if (bytes < 16) {
        memcpy(to, from, bytes);
        return;
    }
    size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
    }
    for (; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    if (i < bytes)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + bytes - 16)));
}

void copyPlain(const uint8_t* from, uint8_t* to, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) to[i] = from[i];
}

}  // namespace

// Setting sse2 only rules AVX2 out: without SSE2 the byte loop is still the answer. *name is
// written on every path, so name must not be null.
CopyLoop chosenCopyLoop(bool sse2, const char** name) {
    if (processorHasAvx2() && !sse2) {
        *name = "AVX2";
        return copyAvx2;
    }
    if (processorHasSse2()) {
        *name = "SSE2";
        return copySse2;
    }
    *name = "bytes";
    return copyPlain;
}

}  // namespace bench
