// Swapeye's row with AVX2, thirty-two pixels (three 32-byte vectors) at a time. The method is
// the SSE2 one (swap_stereo_sse2.cpp): shifted unaligned loads line each output byte up with
// the bytes it depends on, and per-channel lane masks choose among them, here with byte blends.
#include <immintrin.h>

#include "row_kernels.h"

#define VW_AVX2 __attribute__((target("avx2")))

namespace {

// 0xFF in the lanes of one channel, for the block's vectors 0, 1 and 2 (32 bytes hold 10 2/3
// pixels, so lane 0 of vector j is channel 2j mod 3).
#define VW_RGB_FROM(c0, c1, c2)                                                                 \
    {c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0,                            \
     c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1}
alignas(32) const uint8_t kRedLanes[3][32] = {
    VW_RGB_FROM(255, 0, 0), VW_RGB_FROM(0, 255, 0), VW_RGB_FROM(0, 0, 255)};
alignas(32) const uint8_t kGreenLanes[3][32] = {
    VW_RGB_FROM(0, 255, 0), VW_RGB_FROM(0, 0, 255), VW_RGB_FROM(255, 0, 0)};
#undef VW_RGB_FROM

VW_AVX2 inline __m256i loadAt(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The 32 output bytes that start at p, reading p - 2 to p + 33.
VW_AVX2 inline __m256i swapVector(const uint8_t* p, int vector) {
    const __m256i ones = _mm256_set1_epi8(-1);
    // avg rounds up; on complemented bytes it gives the complement of the floored mean.
    const __m256i mean = _mm256_xor_si256(
        _mm256_avg_epu8(_mm256_xor_si256(loadAt(p + 1), ones), _mm256_xor_si256(loadAt(p + 2), ones)),
        ones);
    // Blue lanes copy k - 2, green lanes k - 1, red lanes take the mean.
    const __m256i greenOrBlue = _mm256_blendv_epi8(loadAt(p - 2), loadAt(p - 1), loadAt(kGreenLanes[vector]));
    return _mm256_blendv_epi8(greenOrBlue, mean, loadAt(kRedLanes[vector]));
}

}  // namespace

VW_AVX2 void swapStereoRowAvx2(const uint8_t* in, uint8_t* out, int32_t pixels) {
    if (pixels <= 0) return;
    // Pixel 0 apart, so that the first block may read two bytes before itself.
    swapStereoRowScalar(in, out, 1);
    int32_t i = 1;
    // As in the SSE2 version: a block never ends the row, and loads all before it stores.
    for (; 3 * (i + 32) + 2 <= 3 * pixels; i += 32) {
        const uint8_t* p = in + 3 * i;
        const __m256i v0 = swapVector(p, 0);
        const __m256i v1 = swapVector(p + 32, 1);
        const __m256i v2 = swapVector(p + 64, 2);
        __m256i* q = reinterpret_cast<__m256i*>(out + 3 * i);
        _mm256_storeu_si256(q, v0);
        _mm256_storeu_si256(q + 1, v1);
        _mm256_storeu_si256(q + 2, v2);
    }
    swapStereoRowSse2(in + 3 * i, out + 3 * i, pixels - i);
}
