// Lumafold's row with AVX-512 byte permutes (VBMI), sixty-four pixels (192 bytes, three
// vectors) at a time. The same steps as the AVX2 version (fold_luminance_avx2.cpp), without its
// lane bookkeeping, since a byte permute here reaches any of 64 (or, from two vectors, 128)
// bytes:
//
// 1. Gather: a permute turns each 16 pixels (48 bytes, within one or two loaded vectors) into
//    R G G B per pixel.
// 2. Weigh: maddubs by 77 51 99 28, then madd by 1 adds each pixel's two words: 77R + 150G + 28B
//    in a 32-bit lane, whose byte 1 is Y.
// 3. A permute picks byte 1 of every lane of two such vectors; another joins two such halves
//    into the 64 Y bytes.
// 4. Spread: a permute copies each pixel's darkening to its three bytes of each output vector.
#include <immintrin.h>

#include "row_kernels.h"

#define VW_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace {

struct ByteTable {
    alignas(64) uint8_t b[64];
};

// R G G B for the 16 pixels that start at byte `first` of the permute's source (0 to 127 over
// two vectors).
constexpr ByteTable gatherIndex(int first) {
    ByteTable t{};
    for (int q = 0; q < 16; ++q) {
        const int r = first + 3 * q;
        t.b[4 * q] = static_cast<uint8_t>(r);
        t.b[4 * q + 1] = static_cast<uint8_t>(r + 1);
        t.b[4 * q + 2] = static_cast<uint8_t>(r + 1);
        t.b[4 * q + 3] = static_cast<uint8_t>(r + 2);
    }
    return t;
}

// Byte 1 of each 32-bit lane of the first source, then of the second.
constexpr ByteTable pickIndex() {
    ByteTable t{};
    for (int k = 0; k < 32; ++k) t.b[k] = static_cast<uint8_t>(k < 16 ? 4 * k + 1 : 64 + 4 * (k - 16) + 1);
    return t;
}

// Bytes 0-31 of the first source, then bytes 0-31 of the second.
constexpr ByteTable halvesIndex() {
    ByteTable t{};
    for (int k = 0; k < 64; ++k) t.b[k] = static_cast<uint8_t>(k < 32 ? k : 64 + k - 32);
    return t;
}

// Output byte k of vector j belongs to pixel (64j + k) / 3.
constexpr ByteTable spreadIndex(int vector) {
    ByteTable t{};
    for (int k = 0; k < 64; ++k) t.b[k] = static_cast<uint8_t>((64 * vector + k) / 3);
    return t;
}

// Pixels 0-15 lie in bytes 0-47 of vector 0, 16-31 in bytes 48-95 of vectors 0 and 1 (48 on),
// 32-47 in bytes 96-143 of vectors 1 and 2 (32 on), 48-63 in bytes 16-63 of vector 2.
constexpr ByteTable kGather[4] = {gatherIndex(0), gatherIndex(48), gatherIndex(32), gatherIndex(16)};
constexpr ByteTable kPick = pickIndex();
constexpr ByteTable kHalves = halvesIndex();
constexpr ByteTable kSpread[3] = {spreadIndex(0), spreadIndex(1), spreadIndex(2)};

VW_AVX512 inline __m512i loadAt(const void* p) { return _mm512_loadu_si512(p); }

// A one-source byte permute. The zero-masked form, with every byte kept, is the same
// instruction; GCC 12's plain form trips its own uninitialised-value warning.
VW_AVX512 inline __m512i permute(const ByteTable& index, __m512i bytes) {
    return _mm512_maskz_permutexvar_epi8(~__mmask64(0), loadAt(index.b), bytes);
}

// 77R + 150G + 28B for each of 16 gathered pixels, one per 32-bit lane (at most 65025).
VW_AVX512 inline __m512i pixelSums(__m512i gathered) {
    const __m512i pairs = _mm512_maddubs_epi16(gathered, _mm512_set1_epi32(77 | 51 << 8 | 99 << 16 | 28 << 24));
    return _mm512_madd_epi16(pairs, _mm512_set1_epi16(1));
}

// d = max(0, 2Y - 255) in saturating bytes: u = Y - 127 floored at 0, then 2u - 1 floored at 0.
VW_AVX512 inline __m512i darkening(__m512i y) {
    const __m512i u = _mm512_subs_epu8(y, _mm512_set1_epi8(127));
    return _mm512_subs_epu8(_mm512_adds_epu8(u, u), _mm512_set1_epi8(1));
}

// clamp(2 * (c - d)): the subtract floors at 0, the add caps at 255.
VW_AVX512 inline __m512i fold(__m512i c, __m512i d) {
    const __m512i t = _mm512_subs_epu8(c, d);
    return _mm512_adds_epu8(t, t);
}

struct Block {
    __m512i v0, v1, v2;
};

// The block of pixels at p, reading only its own 192 bytes.
VW_AVX512 inline Block foldBlock(const uint8_t* p) {
    const __m512i bytes0 = loadAt(p), bytes1 = loadAt(p + 64), bytes2 = loadAt(p + 128);
    const __m512i sums0 = pixelSums(permute(kGather[0], bytes0));
    const __m512i sums1 = pixelSums(_mm512_permutex2var_epi8(bytes0, loadAt(kGather[1].b), bytes1));
    const __m512i sums2 = pixelSums(_mm512_permutex2var_epi8(bytes1, loadAt(kGather[2].b), bytes2));
    const __m512i sums3 = pixelSums(permute(kGather[3], bytes2));
    const __m512i y0to31 = _mm512_permutex2var_epi8(sums0, loadAt(kPick.b), sums1);
    const __m512i y32to63 = _mm512_permutex2var_epi8(sums2, loadAt(kPick.b), sums3);
    const __m512i d = darkening(_mm512_permutex2var_epi8(y0to31, loadAt(kHalves.b), y32to63));
    return {fold(bytes0, permute(kSpread[0], d)),
            fold(bytes1, permute(kSpread[1], d)),
            fold(bytes2, permute(kSpread[2], d))};
}

VW_AVX512 inline void storeBlock(uint8_t* q, const Block& b) {
    _mm512_storeu_si512(q, b.v0);
    _mm512_storeu_si512(q + 64, b.v1);
    _mm512_storeu_si512(q + 128, b.v2);
}

}  // namespace

VW_AVX512 void foldLuminanceRowAvx512(const uint8_t* in, uint8_t* out, int32_t pixels) {
    if (pixels < 64) {
        foldLuminanceRowAvx2(in, out, pixels);
        return;
    }
    // As in the AVX2 version: a ragged row's last 64 pixels first, from the input as delivered,
    // stored at the end; each block computed in full before it is stored, since in may be out.
    const bool ragged = pixels % 64 != 0;
    Block last{};
    if (ragged) last = foldBlock(in + 3 * pixels - 192);
    for (int32_t i = 0; i + 64 <= pixels; i += 64) storeBlock(out + 3 * i, foldBlock(in + 3 * i));
    if (ragged) storeBlock(out + 3 * pixels - 192, last);
}
