// Swapeye's row with SSE2, sixteen pixels (three vectors) at a time.
//
// Byte k of the output depends only on its own pixel: a red byte is the floored mean of the
// bytes at k + 1 and k + 2, a green byte copies k - 1 and a blue byte copies k - 2. Unaligned
// loads at k - 2, k - 1, k + 1 and k + 2 line those bytes up with k, and a mask per channel
// picks, lane by lane, the one that applies. 16 bytes hold 5 1/3 pixels, so the channel of
// lane 0 moves by one for each of the three vectors of a block.
#include <emmintrin.h>

#include "rgb_blocks_sse2.h"
#include "row_kernels.h"
#include "simd_loads.h"

namespace {

// 0xFF in the lanes of one channel, for the block's vectors 0, 1 and 2.
alignas(16) const uint8_t kRedLanes[3][16] = {{255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255},
                                              {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0},
                                              {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}};
alignas(16) const uint8_t kGreenLanes[3][16] = {{0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0},
                                                {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255},
                                                {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0}};
alignas(16) const uint8_t kBlueLanes[3][16] = {{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0},
                                               {0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0},
                                               {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255}};

VW_SSE2 inline __m128i mask(const uint8_t (&lanes)[3][16], int vector) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[vector]));
}

// The 16 output bytes that start at p, reading p - 2 to p + 17.
VW_SSE2 inline __m128i swapVector(const uint8_t* p, int vector) {
    const __m128i ones = _mm_set1_epi8(-1);
    // avg rounds up; on complemented bytes it gives the complement of the floored mean, and
    // andnot undoes the complement while it masks.
    const __m128i meanComplement =
        _mm_avg_epu8(_mm_xor_si128(load128(p + 1), ones), _mm_xor_si128(load128(p + 2), ones));
    const __m128i red = _mm_andnot_si128(meanComplement, mask(kRedLanes, vector));
    const __m128i green = _mm_and_si128(load128(p - 1), mask(kGreenLanes, vector));
    const __m128i blue = _mm_and_si128(load128(p - 2), mask(kBlueLanes, vector));
    return _mm_or_si128(red, _mm_or_si128(green, blue));
}

struct SwapVector {
    VW_SSE2 __m128i operator()(const uint8_t* p, int vector) const { return swapVector(p, vector); }
};

}  // namespace

// A block reads two bytes either side of itself; the bytes it reads outside itself
// land only in lanes the masks drop.
VW_SSE2 void swapStereoRowSse2(const uint8_t* in, uint8_t* out, int32_t pixels) {
    forEachRgbBlockSse2(in, out, pixels, SwapVector(), swapStereoRowScalar);
}
