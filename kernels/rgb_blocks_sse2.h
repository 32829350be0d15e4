// The walk both SSE2 RGB kernels share: sixteen pixels (three vectors) at a time, with the first
// pixel and the tail left to the scalar routine, so that a block may read two bytes either side
// of itself without leaving the row. Internal to each including file (static), so that no copy
// of vector code is shared with code built for the plain processor.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "simd_target.h"

VW_SSE2 static inline __m128i loadAt(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

struct RgbBlockSse2 {
    __m128i v0, v1, v2;
};

// vectorAt(p, j) gives the 16 output bytes that start at p, vector j (0, 1, 2) of a block,
// reading p - 2 to p + 17.
template <typename VectorAt>
VW_SSE2 static inline RgbBlockSse2 rgbBlockSse2(const uint8_t* p, VectorAt vectorAt) {
    return {vectorAt(p, 0), vectorAt(p + 16, 1), vectorAt(p + 32, 2)};
}

// The row in blocks; scalar(in, out, n) does n pixels one by one.
template <typename VectorAt, typename ScalarRow>
VW_SSE2 static inline void forEachRgbBlockSse2(const uint8_t* in, uint8_t* out, int32_t pixels,
                                               VectorAt vectorAt, ScalarRow scalar) {
    if (pixels <= 0) return;
    // Pixel 0 apart, so that the first block may read two bytes before itself.
    scalar(in, out, 1);
    int32_t i = 1;
    // A block reads two bytes past its end, so it must not be the row's last bytes. Its pixels
    // straddle its vectors and in may be out, so it is loaded whole before it is stored; and the
    // next block is loaded before this one is stored, since a load that overlaps a store just
    // made waits for it to reach the cache.
    if (3 * (i + 16) + 2 <= 3 * pixels) {
        RgbBlockSse2 block = rgbBlockSse2(in + 3 * i, vectorAt);
        for (; 3 * (i + 32) + 2 <= 3 * pixels; i += 16) {
            const RgbBlockSse2 next = rgbBlockSse2(in + 3 * (i + 16), vectorAt);
            __m128i* q = reinterpret_cast<__m128i*>(out + 3 * i);
            _mm_storeu_si128(q, block.v0);
            _mm_storeu_si128(q + 1, block.v1);
            _mm_storeu_si128(q + 2, block.v2);
            block = next;
        }
        __m128i* q = reinterpret_cast<__m128i*>(out + 3 * i);
        _mm_storeu_si128(q, block.v0);
        _mm_storeu_si128(q + 1, block.v1);
        _mm_storeu_si128(q + 2, block.v2);
        i += 16;
    }
    scalar(in + 3 * i, out + 3 * i, pixels - i);
}
