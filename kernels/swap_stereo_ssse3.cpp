// Swapeye's row with SSSE3, five pixels (15 bytes) to a vector. Each load at a pixel boundary
// holds five whole pixels and one byte of the sixth, so the byte shuffle finds every operand in
// the register: lanes of one shuffle hold G for a red byte and R for green and blue, lanes of the
// other B and R. avg rounds up; on complemented bytes it gives the complement of the floored
// mean, and of R and R, R itself.
//
// The 16th byte of each result is not a result; the next vector's store, 15 bytes on, writes
// over it. The last vector instead goes one byte back and takes its first byte from the
// previous result, and the last one to five pixels are left to the scalar routine.
#include <tmmintrin.h>

#include "row_kernels.h"
#include "simd_loads.h"
#include "simd_target.h"

namespace {

struct ByteTable {
    alignas(16) uint8_t b[16];
};

// Lane 3q + c of five pixels: the byte of the same pixel whose value it averages. `redFrom` is
// G (1) or B (2); green and blue take R (0) in both shuffles.
constexpr ByteTable operandIndex(int redFrom) {
    ByteTable t{};
    for (int q = 0; q < 5; ++q) {
        t.b[3 * q] = static_cast<uint8_t>(3 * q + redFrom);
        t.b[3 * q + 1] = static_cast<uint8_t>(3 * q);
        t.b[3 * q + 2] = static_cast<uint8_t>(3 * q);
    }
    t.b[15] = 15;
    return t;
}
constexpr ByteTable kFromGreen = operandIndex(1);
constexpr ByteTable kFromBlue = operandIndex(2);

VW_SSSE3 inline void storeAt(uint8_t* q, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v); }

// The five pixels in bytes 0-14 of v, swapped; byte 15 is not a result.
VW_SSSE3 inline __m128i swapFive(__m128i v) {
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i complement = _mm_xor_si128(v, ones);
    const __m128i a =
        _mm_shuffle_epi8(complement, _mm_load_si128(reinterpret_cast<const __m128i*>(kFromGreen.b)));
    const __m128i b =
        _mm_shuffle_epi8(complement, _mm_load_si128(reinterpret_cast<const __m128i*>(kFromBlue.b)));
    return _mm_xor_si128(_mm_avg_epu8(a, b), ones);
}

}  // namespace

VW_SSSE3 void swapStereoRowSsse3(const uint8_t* in, uint8_t* out, int32_t pixels) {
    // Two vectors at least: the last one borrows a byte from the one before.
    if (pixels < 11) {
        swapStereoRowScalar(in, out, pixels);
        return;
    }
    // Vectors whose 16 bytes lie in the row; at least one pixel is left after them.
    const int32_t vectors = (3 * pixels - 1) / 15;
    // Each vector is loaded before the one before it is stored: a load overlapping a store just
    // made waits for it to reach the cache (and in may be out).
    __m128i next = load128(in), result = _mm_setzero_si128();
    int32_t k = 0;
    for (; k + 1 < vectors; ++k) {
        const __m128i current = next;
        next = load128(in + 15 * (k + 1));
        result = swapFive(current);
        storeAt(out + 15 * k, result);
    }
    // Byte 14 of the previous result, then the 15 of the last vector.
    storeAt(out + 15 * k - 1, _mm_alignr_epi8(swapFive(next), _mm_slli_si128(result, 1), 15));
    swapStereoRowScalar(in + 15 * vectors, out + 15 * vectors, pixels - 5 * vectors);
}
