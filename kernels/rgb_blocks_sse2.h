// The walk both SSE2 RGB kernels share: sixteen pixels (three vectors) at a time, with the first
// pixel and the tail left to the scalar routine, so that a block may read two bytes either side
// of itself without leaving the row. Internal to each including file (static), so that no copy
// of vector code is shared with code built for the plain processor.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "simd_loads.h"
#include "simd_target.h"

VW_SSE2 static inline void storeAt(uint8_t* q, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v);
}

// vectorAt(p, j) gives the 16 output bytes that start at p, vector j (0, 1, 2) of a block,
// reading p - 2 to p + 17; scalar(in, out, n) does n pixels one by one.
template <typename VectorAt, typename ScalarRow>
VW_SSE2 static inline void forEachRgbBlockSse2(const uint8_t* in, uint8_t* out, int32_t pixels,
                                               VectorAt vectorAt, ScalarRow scalar) {
    // A block reads two bytes past its end, so it must not be the row's last bytes.
    if (pixels < 18) {
        scalar(in, out, pixels);
        return;
    }
    // Blocks start at pixel 1, so that the first may read two bytes before itself. Each vector is
    // stored only after the next one is loaded, since their bytes overlap and in may be out;
    // pixel 0 is stored after the first vector is loaded. (A load that overlaps a store just made
    // would also wait for the store to reach the cache.)
    const uint8_t* p = in + 3;
    uint8_t* q = out + 3;
    __m128i a = vectorAt(p, 0);
    scalar(in, out, 1);
    __m128i b = vectorAt(p + 16, 1);
    storeAt(q, a);
    __m128i c = vectorAt(p + 32, 2);
    storeAt(q + 16, b);
    int32_t i = 17;
    for (; 3 * (i + 16) + 2 <= 3 * pixels; i += 16) {
        p = in + 3 * i;
        a = vectorAt(p, 0);
        storeAt(q + 32, c);
        q = out + 3 * i;
        b = vectorAt(p + 16, 1);
        storeAt(q, a);
        c = vectorAt(p + 32, 2);
        storeAt(q + 16, b);
    }
    storeAt(q + 32, c);
    scalar(in + 3 * i, out + 3 * i, pixels - i);
}
