// Lumafold's row with SSE2, sixteen pixels (three vectors) at a time.
//
// The fold in bytes: with Y the pixel's luminance, a channel c becomes clamp(2c) below
// mid-grey and clamp(2c - 4Y + 510) from Y = 128 on. Both are clamp(2 * (c - d)) with the
// darkening d = max(0, 2Y - 255), 0 to 253, so a saturating subtract and a saturating add give
// each output byte exactly, once every byte knows the darkening of its pixel.
//
// The luminance: byte k of the row belongs to a pixel whose bytes lie between k - 2 and k + 2.
// Unaligned loads at those five offsets line them up with k, and weights chosen per lane (77,
// 150 or 28 for the pixel's red, green and blue, 0 for bytes of other pixels) make each 16-bit
// lane the weighted sum of its own pixel, so every byte gets its pixel's Y without a shuffle.
#include <emmintrin.h>

#include "rgb_blocks_sse2.h"
#include "row_kernels.h"
#include "simd_loads.h"

namespace {

// kWeights[vector][offset + 2][lane]: weight of the byte at lane + offset for the pixel of
// lane, in the block's vectors 0, 1 and 2 (lane 0 of vector j is channel j).
struct WeightTable {
    alignas(16) uint16_t w[3][5][16];
};
constexpr WeightTable makeWeights() {
    const uint16_t channelWeight[3] = {77, 150, 28};
    WeightTable t{};
    for (int vector = 0; vector < 3; ++vector)
        for (int offset = -2; offset <= 2; ++offset)
            for (int lane = 0; lane < 16; ++lane) {
                const int channel = (vector + lane) % 3 + offset;
                t.w[vector][offset + 2][lane] = channel >= 0 && channel < 3 ? channelWeight[channel] : 0;
            }
    return t;
}
constexpr WeightTable kWeights = makeWeights();

VW_SSE2 inline __m128i weight(int vector, int offset, int half) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(&kWeights.w[vector][offset + 2][8 * half]));
}

// d = max(0, 2Y - 255) in saturating bytes: u = Y - 127 floored at 0, then 2u - 1 floored at 0.
VW_SSE2 inline __m128i darkening(__m128i y) {
    const __m128i u = _mm_subs_epu8(y, _mm_set1_epi8(127));
    return _mm_subs_epu8(_mm_adds_epu8(u, u), _mm_set1_epi8(1));
}

// clamp(2 * (c - d)): the subtract floors at 0, the add caps at 255.
VW_SSE2 inline __m128i fold(__m128i c, __m128i d) {
    const __m128i t = _mm_subs_epu8(c, d);
    return _mm_adds_epu8(t, t);
}

// The 16 output bytes that start at p, reading p - 2 to p + 17.
VW_SSE2 inline __m128i foldVector(const uint8_t* p, int vector) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sumLow = zero, sumHigh = zero;  // 77R + 150G + 28B <= 65025: fits unsigned 16 bits
    for (int offset = -2; offset <= 2; ++offset) {
        const __m128i bytes = load128(p + offset);
        sumLow =
            _mm_add_epi16(sumLow, _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), weight(vector, offset, 0)));
        sumHigh = _mm_add_epi16(sumHigh,
                                _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), weight(vector, offset, 1)));
    }
    const __m128i y = _mm_packus_epi16(_mm_srli_epi16(sumLow, 8), _mm_srli_epi16(sumHigh, 8));
    return fold(load128(p), darkening(y));
}

struct FoldVector {
    VW_SSE2 __m128i operator()(const uint8_t* p, int vector) const { return foldVector(p, vector); }
};

}  // namespace

// A block reads two bytes either side of itself; bytes it reads outside itself get weight 0.
VW_SSE2 void foldLuminanceRowSse2(const uint8_t* in, uint8_t* out, int32_t pixels) {
    forEachRgbBlockSse2(in, out, pixels, FoldVector(), foldLuminanceRowScalar);
}
