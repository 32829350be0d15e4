// Swapeye's row with AVX2, thirty-two pixels (three 32-byte vectors) at a time. The method is
// the SSE2 one (swap_stereo_sse2.cpp): shifted unaligned loads line each output byte up with
// the bytes it depends on, and per-channel lane masks choose among them, here with byte blends.
#include <immintrin.h>

#include "rgb_block_walk.h"
#include "row_kernels.h"
#include "simd_loads.h"
#include "simd_target.h"

namespace {

// 0xFF in the lanes of one channel, for the block's vectors 0, 1 and 2 (32 bytes hold 10 2/3
// pixels, so lane 0 of vector j is channel 2j mod 3).
#define VW_RGB_FROM(c0, c1, c2)                                                                             \
    {                                                                                                       \
        c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, c1, c2, c0, \
            c1, c2, c0, c1, c2, c0, c1                                                                      \
    }
alignas(32) const uint8_t kRedLanes[3][32] = {VW_RGB_FROM(255, 0, 0), VW_RGB_FROM(0, 255, 0),
                                              VW_RGB_FROM(0, 0, 255)};
alignas(32) const uint8_t kGreenLanes[3][32] = {VW_RGB_FROM(0, 255, 0), VW_RGB_FROM(0, 0, 255),
                                                VW_RGB_FROM(255, 0, 0)};
#undef VW_RGB_FROM

// The 32 output bytes that start at p, reading p - 2 to p + 33.
VW_AVX2 inline __m256i swapVector(const uint8_t* p, int vector) {
    const __m256i ones = _mm256_set1_epi8(-1);
    // avg rounds up; on complemented bytes it gives the complement of the floored mean.
    const __m256i mean = _mm256_xor_si256(
        _mm256_avg_epu8(_mm256_xor_si256(load256(p + 1), ones), _mm256_xor_si256(load256(p + 2), ones)),
        ones);
    // Blue lanes copy k - 2, green lanes k - 1, red lanes take the mean.
    const __m256i greenOrBlue =
        _mm256_blendv_epi8(load256(p - 2), load256(p - 1), load256(kGreenLanes[vector]));
    return _mm256_blendv_epi8(greenOrBlue, mean, load256(kRedLanes[vector]));
}

// The last 32 output bytes of a row ending at end, reading nothing past end: the bytes after each
// byte come from one load shifted within the register (the high lane moves down, zeros follow).
VW_AVX2 inline __m256i swapLastVector(const uint8_t* end) {
    const uint8_t* p = end - 32;
    const __m256i bytes = load256(p);
    const __m256i highLaneDown = _mm256_permute2x128_si256(bytes, bytes, 0x81);
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i after1 = _mm256_alignr_epi8(highLaneDown, bytes, 1);
    const __m256i after2 = _mm256_alignr_epi8(highLaneDown, bytes, 2);
    const __m256i mean = _mm256_xor_si256(
        _mm256_avg_epu8(_mm256_xor_si256(after1, ones), _mm256_xor_si256(after2, ones)), ones);
    const __m256i greenOrBlue = _mm256_blendv_epi8(load256(p - 2), load256(p - 1), load256(kGreenLanes[2]));
    return _mm256_blendv_epi8(greenOrBlue, mean, load256(kRedLanes[2]));
}

VW_AVX2 inline void storeAt(uint8_t* q, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), v); }

// The AVX2 vectors of the block walk (rgb_block_walk.h).
struct SwapVectors {
    typedef __m256i Vector;
    static constexpr int32_t kBytes = 32;
    VW_AVX2 static inline void load(Vector* v, const uint8_t* p, int j) { *v = swapVector(p, j); }
    VW_AVX2 static inline void store(uint8_t* q, const Vector* v) { storeAt(q, *v); }
};

}  // namespace

VW_AVX2 void swapStereoRowAvx2(const uint8_t* in, uint8_t* out, int32_t pixels) {
    if (pixels < SwapVectors::kBytes + 2) {
        swapStereoRowSsse3(in, out, pixels);
        return;
    }
    // The row's last 32 pixels first, from the input as delivered, so that no tail is left to
    // scalar code; stored at the end, over bytes the loop may have written with the same values.
    const uint8_t* end = in + 3 * pixels;
    const __m256i last0 = swapVector(end - 96, 0), last1 = swapVector(end - 64, 1),
                  last2 = swapLastVector(end);
    // The blocks' bytes outside themselves land only in lanes the blends drop.
    walkRgbBlocks<SwapVectors>(in, out, pixels, swapStereoRowScalar);
    storeAt(out + 3 * pixels - 96, last0);
    storeAt(out + 3 * pixels - 64, last1);
    storeAt(out + 3 * pixels - 32, last2);
}
