// Lumafold's row with AVX2, thirty-two pixels (96 bytes, three vectors) at a time. The fold is
// the byte form of the SSE2 version (fold_luminance_sse2.cpp): each output byte is
// clamp(2 * (c - d)) with d = max(0, 2Y - 255). Here Y is computed once per pixel:
//
// 1. Gather: byte shuffles turn each group of 4 pixels (12 bytes) into R G G B per pixel.
// 2. Weigh: maddubs multiplies those bytes by 77 51 99 28 and adds neighbours, giving
//    77R + 51G and 99G + 28B per pixel (each pair of weights sums to at most 128, so no
//    16-bit saturation); madd by 1 adds the two, 77R + 150G + 28B in a 32-bit lane. A multiply,
//    not a horizontal add, which would cost two more shuffles: the shuffle ports are what
//    limits this loop.
// 3. Pack the sums to words (at most 65025, so the unsigned pack keeps them whole), shift by 8
//    and pack to one Y byte per pixel, put the 32 in pixel order, derive d.
// 4. Spread: byte shuffles copy each pixel's d to its three bytes of the output vectors.
//
// Shuffles stay within 16-byte lanes, so the loads are placed so that every 4-pixel group
// lies whole inside one lane.
#include <immintrin.h>

#include "last_block_first.h"
#include "luminance_tables.h"
#include "row_kernels.h"
#include "simd_loads.h"
#include "simd_target.h"

namespace {

using ByteTable = ByteTableOf<32>;

// R G G B for the 4 pixels starting at byte `first[lane]` of each 16-byte lane.
constexpr ByteTable gatherIndex(int firstLow, int firstHigh) {
    ByteTable t{};
    putRggb(t, 0, firstLow, 4);
    putRggb(t, 16, firstHigh, 4);
    return t;
}

// Output byte k of vector j belongs to pixel (32j + k) / 3; its d sits in byte
// pixel mod 16 of the lane that the spread reads (see spreadSource).
constexpr ByteTable spreadIndex(int vector) {
    ByteTable t{};
    for (int k = 0; k < 32; ++k) t.b[k] = static_cast<uint8_t>(((32 * vector + k) / 3) % 16);
    return t;
}

// Loads at bytes 8, 32 and 56 hold groups 1 2, 3 4 and 5 6, each group at byte 4 of the low
// lane and byte 0 of the high lane; bytes 0 and 80 hold groups 0 and 7 at 0 and 4.
constexpr ByteTable kGatherMiddle = gatherIndex(4, 0);
constexpr ByteTable kGatherEnds = gatherIndex(0, 4);
constexpr ByteTable kSpread[3] = {spreadIndex(0), spreadIndex(1), spreadIndex(2)};

VW_AVX2 inline __m256i table(const ByteTable& t) { return load256(t.b); }

// 77R + 150G + 28B for each pixel of two gathered groups, one per 32-bit lane.
VW_AVX2 inline __m256i pixelSums(__m256i bytes, const ByteTable& gather) {
    const __m256i weights = _mm256_set1_epi32(77 | 51 << 8 | 99 << 16 | 28 << 24);
    const __m256i pairs = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, table(gather)), weights);
    return _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
}

// d = max(0, 2Y - 255) in saturating bytes: u = Y - 127 floored at 0, then 2u - 1 floored at 0.
VW_AVX2 inline __m256i darkening(__m256i y) {
    const __m256i u = _mm256_subs_epu8(y, _mm256_set1_epi8(127));
    return _mm256_subs_epu8(_mm256_adds_epu8(u, u), _mm256_set1_epi8(1));
}

// clamp(2 * (c - d)): the subtract floors at 0, the add caps at 255.
VW_AVX2 inline __m256i fold(__m256i c, __m256i d) {
    const __m256i t = _mm256_subs_epu8(c, d);
    return _mm256_adds_epu8(t, t);
}

// 32 pixels, 96 bytes, as three output vectors.
struct Block {
    __m256i v0, v1, v2;
};

// The block of pixels at p, reading only its own 96 bytes.
VW_AVX2 inline Block foldBlock(const uint8_t* p) {
    const __m256i ends = _mm256_inserti128_si256(_mm256_castsi128_si256(load128(p)), load128(p + 80), 1);
    // Pixel sums, 16 bits each; lanes low | high hold pixels 0-7 | 28-31 8-11 and
    // 12-15 20-23 | 16-19 24-27.
    const __m256i sums0 =
        _mm256_packus_epi32(pixelSums(ends, kGatherEnds), pixelSums(load256(p + 8), kGatherMiddle));
    const __m256i sums1 = _mm256_packus_epi32(pixelSums(load256(p + 32), kGatherMiddle),
                                              pixelSums(load256(p + 56), kGatherMiddle));
    const __m256i y = _mm256_packus_epi16(_mm256_srli_epi16(sums0, 8), _mm256_srli_epi16(sums1, 8));
    // Packed, the 4-pixel groups sit as 0 1 3 5 | 7 2 4 6; put them in order 0 to 7.
    const __m256i d = darkening(_mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(0, 1, 5, 2, 6, 3, 7, 4)));
    // Output vector 0 needs pixels 0-10 in both lanes, 1 pixels 10-15 | 16-21, 2 pixels
    // 21-31 in both: so d's low lane twice, d itself, d's high lane twice.
    const __m256i d0 = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(d, 0x44), table(kSpread[0]));
    const __m256i d1 = _mm256_shuffle_epi8(d, table(kSpread[1]));
    const __m256i d2 = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(d, 0xEE), table(kSpread[2]));
    return {fold(load256(p), d0), fold(load256(p + 32), d1), fold(load256(p + 64), d2)};
}

VW_AVX2 inline void storeBlock(uint8_t* q, const Block& b) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), b.v0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), b.v1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 64), b.v2);
}

struct FoldBlocks {
    typedef Block BlockType;
    static constexpr int32_t kPixels = 32;
    VW_AVX2 static inline void compute(Block* b, const uint8_t* p) { *b = foldBlock(p); }
    VW_AVX2 static inline void store(uint8_t* q, const Block* b) { storeBlock(q, *b); }
};

}  // namespace

VW_AVX2 void foldLuminanceRowAvx2(const uint8_t* in, uint8_t* out, int32_t pixels) {
    if (pixels < FoldBlocks::kPixels) {
        foldLuminanceRowSsse3(in, out, pixels);
        return;
    }
    walkLastBlockFirst<FoldBlocks>(in, out, pixels);
}
