// The walk both SSE2 RGB kernels share: sixteen pixels (three vectors) at a time, with the first
// pixel and the tail left to the scalar routine, so that a block may read two bytes either side
// of itself without leaving the row.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

inline __m128i loadAt(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// vectorAt(p, j) gives the 16 output bytes that start at p, vector j (0, 1, 2) of a block,
// reading p - 2 to p + 17; scalar(in, out, n) does n pixels one by one.
template <typename VectorAt, typename ScalarRow>
inline void forEachRgbBlockSse2(const uint8_t* in, uint8_t* out, int32_t pixels, VectorAt vectorAt,
                                ScalarRow scalar) {
    if (pixels <= 0) return;
    // Pixel 0 apart, so that the first block may read two bytes before itself.
    scalar(in, out, 1);
    int32_t i = 1;
    // A block reads two bytes past its end, so it must not be the row's last bytes. It loads
    // everything before it stores: its pixels straddle its vectors, and in may be out.
    for (; 3 * (i + 16) + 2 <= 3 * pixels; i += 16) {
        const uint8_t* p = in + 3 * i;
        const __m128i v0 = vectorAt(p, 0);
        const __m128i v1 = vectorAt(p + 16, 1);
        const __m128i v2 = vectorAt(p + 32, 2);
        __m128i* q = reinterpret_cast<__m128i*>(out + 3 * i);
        _mm_storeu_si128(q, v0);
        _mm_storeu_si128(q + 1, v1);
        _mm_storeu_si128(q + 2, v2);
    }
    scalar(in + 3 * i, out + 3 * i, pixels - i);
}
