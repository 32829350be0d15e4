// Lumafold's row with AVX-512 byte permutes (VBMI), sixty-four pixels (192 bytes, three
// vectors) at a time. The same steps as the AVX2 version (fold_luminance_avx2.cpp), without its
// lane bookkeeping, since a byte permute here reaches any of 64 (or, from two vectors, 128)
// bytes:
//
// 1. Gather: a permute turns each 16 pixels (48 bytes, loaded as 64) into R G G B per pixel;
//    one index serves all four groups of a block.
// 2. Weigh: maddubs by 77 51 99 28, then madd by 1 adds each pixel's two words: 77R + 150G + 28B
//    in a 32-bit lane, whose byte 1 is Y.
// 3. A pack to words, a bit operation and a shift give each pixel's 2Y - 255; a pack to bytes
//    floors it at 0, giving d = max(0, 2Y - 255) for all 64 pixels in an order of their own,
//    with no index tables.
// 4. Spread: a permute copies each pixel's d to its three bytes of each output vector, reading
//    them in that order.
#include <immintrin.h>

#include "luminance_tables.h"
#include "row_kernels.h"
#include "simd_loads.h"
#include "simd_target.h"

namespace {

using ByteTable = ByteTableOf<64>;

// R G G B for the 16 pixels that start at byte `first` of the permute's source (0 to 127 over
// two vectors).
constexpr ByteTable gatherIndex(int first) {
    ByteTable t{};
    putRggb(t, 0, first, 16);
    return t;
}

// Packed, pixel 16k + 4L + j (k the gathered group, L a 16-byte lane, j below 4) has its Y in
// byte 16L + 4k + j (see foldBlock).
constexpr int packedPosition(int pixel) { return 16 * (pixel % 16 / 4) + 4 * (pixel / 16) + pixel % 4; }

// Output byte k of vector j belongs to pixel (64j + k) / 3.
constexpr ByteTable spreadIndex(int vector) {
    ByteTable t{};
    for (int k = 0; k < 64; ++k) t.b[k] = static_cast<uint8_t>(packedPosition((64 * vector + k) / 3));
    return t;
}

// Each group of 16 pixels is gathered from the 64 bytes loaded at its first byte (0, 48, 96,
// 144), except where those would run past the row: there the last group is taken from bytes
// 16-63 of the load at 128.
constexpr ByteTable kGather = gatherIndex(0);
constexpr ByteTable kGatherLast = gatherIndex(16);
constexpr ByteTable kSpread[3] = {spreadIndex(0), spreadIndex(1), spreadIndex(2)};

// A one-source byte permute. The zero-masked form, with every byte kept, is the same
// instruction; GCC 12's plain form trips its own uninitialised-value warning.
VW_AVX512_VBMI inline __m512i permute(const ByteTable& index, __m512i bytes) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64(0), load512(index.b), bytes);
}

// 77R + 150G + 28B for each of 16 gathered pixels, one per 32-bit lane (at most 65025).
VW_AVX512_VBMI inline __m512i pixelSums(__m512i gathered) {
    const __m512i pairs =
        _mm512_maddubs_epi16(gathered, _mm512_set1_epi32(77 | 51 << 8 | 99 << 16 | 28 << 24));
    return _mm512_madd_epi16(pairs, _mm512_set1_epi16(1));
}

// 2Y - 255 as a signed word from a pixel sum s = 256Y + r (r below 256), packed to a word: with
// x = s - 32768 (the sign bit flipped), x >> 7 is 2(Y - 128) plus bit 7 of r, and setting that
// bit first makes it 2Y - 255 always. The final pack floors it at 0, which is d.
VW_AVX512_VBMI inline __m512i darkeningWords(__m512i sums) {
    // (s ^ 0x8000) | 0x0080 in each word.
    const __m512i x =
        _mm512_ternarylogic_epi32(sums, _mm512_set1_epi16(int16_t(0x8000)), _mm512_set1_epi16(0x0080), 0xBE);
    return _mm512_srai_epi16(x, 7);
}

// clamp(2 * (c - d)): the subtract floors at 0, the add caps at 255.
VW_AVX512_VBMI inline __m512i fold(__m512i c, __m512i d) {
    const __m512i t = _mm512_subs_epu8(c, d);
    return _mm512_adds_epu8(t, t);
}

struct Block {
    __m512i v0, v1, v2;
};

// The block of pixels at p. With `within` it reads only its own 192 bytes; without, also the
// 16 after them, which the row must have.
template <bool within>
VW_AVX512_VBMI inline Block foldBlock(const uint8_t* p) {
    const __m512i bytes0 = load512(p), bytes1 = load512(p + 64), bytes2 = load512(p + 128);
    const __m512i sums0 = pixelSums(permute(kGather, bytes0));
    const __m512i sums1 = pixelSums(permute(kGather, load512(p + 48)));
    const __m512i sums2 = pixelSums(permute(kGather, load512(p + 96)));
    const __m512i sums3 =
        pixelSums(within ? permute(kGatherLast, bytes2) : permute(kGather, load512(p + 144)));
    // The sums fit 16 bits unsigned, so the packs keep them whole. Lane by lane, the words are
    // groups 0 1 and 2 3, the bytes groups 0 1 2 3.
    const __m512i d01 = darkeningWords(_mm512_packus_epi32(sums0, sums1));
    const __m512i d23 = darkeningWords(_mm512_packus_epi32(sums2, sums3));
    const __m512i d = _mm512_packus_epi16(d01, d23);
    return {fold(bytes0, permute(kSpread[0], d)), fold(bytes1, permute(kSpread[1], d)),
            fold(bytes2, permute(kSpread[2], d))};
}

VW_AVX512_VBMI inline void storeBlock(uint8_t* q, const Block& b) {
    _mm512_storeu_si512(q, b.v0);
    _mm512_storeu_si512(q + 64, b.v1);
    _mm512_storeu_si512(q + 128, b.v2);
}

}  // namespace

VW_AVX512_VBMI void foldLuminanceRowAvx512(const uint8_t* in, uint8_t* out, int32_t pixels) {
    if (pixels < 64) {
        foldLuminanceRowAvx2(in, out, pixels);
        return;
    }
    // The last 64 pixels first, from the input as delivered, with the block that stays within
    // its bytes; stored at the end, over bytes the loop may have written with the same values.
    // Each block is computed in full before it is stored, since in may be out.
    const int32_t bytes = 3 * pixels;
    const Block last = foldBlock<true>(in + bytes - 192);
    int32_t i = 0;
    for (; i + 208 <= bytes; i += 192) storeBlock(out + i, foldBlock<false>(in + i));
    // 193 to 207 bytes left: one more block, then the last.
    if (bytes - i > 192) storeBlock(out + i, foldBlock<true>(in + i));
    storeBlock(out + bytes - 192, last);
}
