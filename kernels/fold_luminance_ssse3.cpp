// Lumafold's row with SSSE3, sixteen pixels (48 bytes, three vectors) at a time. The fold is the
// byte form of the SSE2 version (fold_luminance_sse2.cpp): each output byte is clamp(2 * (c - d))
// with d = max(0, 2Y - 255). The byte shuffle gives each pixel's Y once, not once per byte:
//
// 1. Gather: a byte shuffle turns each group of 4 pixels (12 bytes) into R G G B per pixel.
// 2. Weigh: maddubs multiplies those bytes by 77 51 99 28 and adds neighbours (77R + 51G and
//    99G + 28B; each pair of weights sums to at most 128, so no 16-bit saturation), madd by 1
//    adds the two: 77R + 150G + 28B in a 32-bit lane, at most 65025.
// 3. Shift by 8 and pack to one Y byte per pixel, the 16 in pixel order; derive d.
// 4. Spread: byte shuffles copy each pixel's d to its three bytes of the output vectors.
#include <tmmintrin.h>

#include "last_block_first.h"
#include "luminance_tables.h"
#include "row_kernels.h"
#include "simd_loads.h"
#include "simd_target.h"

namespace {

using ByteTable = ByteTableOf<16>;

// R G G B for the 4 pixels that start at byte `first` of a vector.
constexpr ByteTable gatherIndex(int first) {
    ByteTable t{};
    putRggb(t, 0, first, 4);
    return t;
}

// Output byte k of vector j belongs to pixel (16j + k) / 3.
constexpr ByteTable spreadIndex(int vector) {
    ByteTable t{};
    for (int k = 0; k < 16; ++k) t.b[k] = static_cast<uint8_t>((16 * vector + k) / 3);
    return t;
}

// Groups 0, 1 and 2 start their loads (at bytes 0, 12 and 24); group 3 is taken from byte 4 of
// the load at 32, so that the block reads only its own 48 bytes.
constexpr ByteTable kGather = gatherIndex(0);
constexpr ByteTable kGatherLast = gatherIndex(4);
constexpr ByteTable kSpread[3] = {spreadIndex(0), spreadIndex(1), spreadIndex(2)};

VW_SSSE3 inline __m128i table(const ByteTable& t) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t.b));
}

// Y of each of 4 gathered pixels, one per 32-bit lane.
VW_SSSE3 inline __m128i luminance(__m128i bytes, const ByteTable& gather) {
    const __m128i weights = _mm_set1_epi32(77 | 51 << 8 | 99 << 16 | 28 << 24);
    const __m128i pairs = _mm_maddubs_epi16(_mm_shuffle_epi8(bytes, table(gather)), weights);
    return _mm_srli_epi32(_mm_madd_epi16(pairs, _mm_set1_epi16(1)), 8);
}

// d = max(0, 2Y - 255) in saturating bytes: u = Y - 127 floored at 0, then 2u - 1 floored at 0.
VW_SSSE3 inline __m128i darkening(__m128i y) {
    const __m128i u = _mm_subs_epu8(y, _mm_set1_epi8(127));
    return _mm_subs_epu8(_mm_adds_epu8(u, u), _mm_set1_epi8(1));
}

// clamp(2 * (c - d)): the subtract floors at 0, the add caps at 255.
VW_SSSE3 inline __m128i fold(__m128i c, __m128i d) {
    const __m128i t = _mm_subs_epu8(c, d);
    return _mm_adds_epu8(t, t);
}

struct Block {
    __m128i v0, v1, v2;
};

// The block of 16 pixels at p, reading only its own 48 bytes.
VW_SSSE3 inline Block foldBlock(const uint8_t* p) {
    const __m128i bytes0 = load128(p), bytes1 = load128(p + 16), bytes2 = load128(p + 32);
    // Y is at most 254, so the signed packs keep it whole.
    const __m128i y01 = _mm_packs_epi32(luminance(bytes0, kGather), luminance(load128(p + 12), kGather));
    const __m128i y23 = _mm_packs_epi32(luminance(load128(p + 24), kGather), luminance(bytes2, kGatherLast));
    const __m128i d = darkening(_mm_packus_epi16(y01, y23));
    return {fold(bytes0, _mm_shuffle_epi8(d, table(kSpread[0]))),
            fold(bytes1, _mm_shuffle_epi8(d, table(kSpread[1]))),
            fold(bytes2, _mm_shuffle_epi8(d, table(kSpread[2])))};
}

VW_SSSE3 inline void storeBlock(uint8_t* q, const Block& b) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), b.v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), b.v1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 32), b.v2);
}

struct FoldBlocks {
    typedef Block BlockType;
    static constexpr int32_t kPixels = 16;
    VW_SSSE3 static inline void compute(Block* b, const uint8_t* p) { *b = foldBlock(p); }
    VW_SSSE3 static inline void store(uint8_t* q, const Block* b) { storeBlock(q, *b); }
};

}  // namespace

VW_SSSE3 void foldLuminanceRowSsse3(const uint8_t* in, uint8_t* out, int32_t pixels) {
    if (pixels < FoldBlocks::kPixels) {
        foldLuminanceRowScalar(in, out, pixels);
        return;
    }
    walkLastBlockFirst<FoldBlocks>(in, out, pixels);
}
