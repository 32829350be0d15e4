// The walk both SSE2 RGB kernels share: sixteen pixels (three vectors) at a time
// (rgb_block_walk.h), with the first pixel and the tail left to the scalar routine. Internal to
// each including file (static), so that no copy of vector code is shared with code built for
// the plain processor.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "rgb_block_walk.h"
#include "simd_target.h"

// The SSE2 vectors of the walk; VectorAt()(p, j) gives the 16 output bytes that start at p,
// vector j (0, 1, 2) of a block, reading p - 2 to p + 17.
template <typename VectorAt>
struct Sse2RgbVectors {
    typedef __m128i Vector;
    static constexpr int32_t kBytes = 16;
    VW_SSE2 static inline void load(Vector* v, const uint8_t* p, int j) { *v = VectorAt()(p, j); }
    VW_SSE2 static inline void store(uint8_t* q, const Vector* v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), *v);
    }
};

// scalar(in, out, n) does n pixels one by one.
template <typename VectorAt, typename ScalarRow>
VW_SSE2 static inline void forEachRgbBlockSse2(const uint8_t* in, uint8_t* out, int32_t pixels, VectorAt,
                                               ScalarRow scalar) {
    if (pixels < Sse2RgbVectors<VectorAt>::kBytes + 2) {
        scalar(in, out, pixels);
        return;
    }
    const int32_t i = walkRgbBlocks<Sse2RgbVectors<VectorAt>>(in, out, pixels, scalar);
    scalar(in + 3 * i, out + 3 * i, pixels - i);
}
