// Each way of filtering writes its bytes and sums their cost in the same pass, so a row is read
// once a way; the cheapest way so far stays where it was written and only the winner is copied.
#include "png_row_filter.h"

#include <string.h>

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pictures {

namespace {

inline uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filter type kType on bytes [from, to) of the row into `f`; returns the sum of the filtered
// bytes' magnitudes as signed values.
template <int kType>
uint64_t filterBytes(const uint8_t* row, const uint8_t* prev, size_t from, size_t to, size_t bpp,
                     uint8_t* f) {
    uint64_t sum = 0;
    for (size_t i = from; i < to; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        const int predicted = kType == 0   ? 0
                              : kType == 1 ? a
                              : kType == 2 ? b
                              : kType == 3 ? (a + b) >> 1
                                           : paeth(a, b, c);
        f[i] = uint8_t(row[i] - predicted);
        sum += f[i] < 128 ? f[i] : 256 - f[i];
    }
    return sum;
}

template <int kType>
uint64_t filterScalar(const uint8_t* row, const uint8_t* prev, size_t length, size_t bpp, uint8_t* f) {
    return filterBytes<kType>(row, prev, 0, length, bpp, f);
}

using FilterWay = uint64_t (*)(const uint8_t* row, const uint8_t* prev, size_t length, size_t bpp,
                               uint8_t* f);

void choose(const FilterWay (&ways)[5], const uint8_t* row, const uint8_t* prev, size_t length, int bpp,
            uint8_t* out, uint8_t* trial) {
    uint8_t *best = out, *spare = trial;
    uint64_t least = ways[0](row, prev, length, size_t(bpp), best + 1);
    best[0] = 0;
    for (int type = 1; type < 5; ++type) {
        const uint64_t cost = ways[type](row, prev, length, size_t(bpp), spare + 1);
        if (cost < least) {
            least = cost;
            spare[0] = uint8_t(type);
            std::swap(best, spare);
        }
    }
    if (best != out) memcpy(out, best, length + 1);
}

const FilterWay kScalarWays[5] = {filterScalar<0>, filterScalar<1>, filterScalar<2>, filterScalar<3>,
                                  filterScalar<4>};

#if defined(__SSE2__)
// The predictions of 16 bytes from their left (a), upper (b) and upper-left (c) neighbours.
template <int kType>
inline __m128i predict(__m128i a, __m128i b, __m128i c) {
    if (kType == 1) return a;
    if (kType == 2) return b;
    if (kType == 3)  // the rounded-up average, less the half it rounded up
        return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    // Paeth in 16-bit lanes: pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|.
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i a16, __m128i b16, __m128i c16) {
        const __m128i bc = _mm_sub_epi16(b16, c16), ac = _mm_sub_epi16(a16, c16);
        const __m128i abc = _mm_add_epi16(bc, ac);
        const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
        const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
        const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
        const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i useC = _mm_cmpgt_epi16(pb, pc);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(useC, c16), _mm_andnot_si128(useC, b16));
        return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a16));
    };
    const __m128i low =
        half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high =
        half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(low, high);
}

template <int kType>
uint64_t filterVector(const uint8_t* row, const uint8_t* prev, size_t length, size_t bpp, uint8_t* f) {
    // The first pixel has no left neighbours; then 16 bytes at a time, the rest byte by byte.
    const size_t lead = std::min(length, bpp);
    uint64_t sum = filterBytes<kType>(row, prev, 0, lead, bpp, f);
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    size_t i = lead;
    for (; i + 16 <= length; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        __m128i v = x;
        if (kType != 0) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - bpp));
            v = _mm_sub_epi8(x, predict<kType>(a, b, c));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(f + i), v);
        // A byte's magnitude as a signed value is the smaller of it and its negation.
        total = _mm_add_epi64(total, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
    }
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), total);
    sum += halves[0] + halves[1];
    return sum + filterBytes<kType>(row, prev, i, length, bpp, f);
}

const FilterWay kVectorWays[5] = {filterVector<0>, filterVector<1>, filterVector<2>, filterVector<3>,
                                  filterVector<4>};
#endif

}  // namespace

void filterPngRowScalar(const uint8_t* row, const uint8_t* prev, size_t length, int bpp, uint8_t* out,
                        uint8_t* trial) {
    choose(kScalarWays, row, prev, length, bpp, out, trial);
}

void filterPngRow(const uint8_t* row, const uint8_t* prev, size_t length, int bpp, uint8_t* out,
                  uint8_t* trial) {
#if defined(__SSE2__)
    choose(kVectorWays, row, prev, length, bpp, out, trial);
#else
    choose(kScalarWays, row, prev, length, bpp, out, trial);
#endif
}

}  // namespace pictures
