// veilRow with AVX2: the repeating pattern (veil_pattern.h) applied 32 bytes at a time.
//
// The pattern is prepared once per row, in registers: one period (up to 16 bytes) is built in
// a 16-byte lane by comparing lane numbers with the bytes a chosen pixel gets, and a byte shuffle
// with the indices (phase + k) mod period expands it into the 32 pattern bytes at any phase.
// A period that divides 32 repeats in every vector; a period of 3, 6 or 12 bytes repeats every
// three vectors (96 bytes). For those the loop is unrolled to the repeat length and holds the
// pattern of each vector in a register, so no vector waits for the phase of the one before.
// Where the pattern keeps no byte of the row (every pixel painted whole: Rowveil on opaque RGB or
// grey), the row is written without being read. Other periods take the phase from one vector to
// the next; periods beyond 16 bytes go to the SSE2 version.
#include <immintrin.h>

#include "simd_loads.h"
#include "simd_target.h"
#include "veil_pattern.h"

namespace {

const int32_t kLanePeriod = 16;

// kPhaseIndex.b[period - 1][k] = k mod period, for k up to a period plus a vector.
struct PhaseIndexTable {
    uint8_t b[kLanePeriod][kLanePeriod + 32];
};
constexpr PhaseIndexTable makePhaseIndex() {
    PhaseIndexTable t{};
    for (int period = 1; period <= kLanePeriod; ++period)
        for (int k = 0; k < kLanePeriod + 32; ++k) t.b[period - 1][k] = static_cast<uint8_t>(k % period);
    return t;
}
constexpr PhaseIndexTable kPhaseIndex = makePhaseIndex();

VW_AVX2 inline void storeAt(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// One period of keep and set, in both lanes, and the shuffle indices that expand it.
struct LanePattern {
    __m256i keep, set;
    const uint8_t* phaseIndex;
    int32_t length;

    VW_AVX2 __m256i keepAt(int32_t phase) const {
        return _mm256_shuffle_epi8(keep, load256(phaseIndex + phase));
    }
    VW_AVX2 __m256i setAt(int32_t phase) const {
        return _mm256_shuffle_epi8(set, load256(phaseIndex + phase));
    }
};

// The pattern of a row whose chosen pixels are `planes` bytes wide, one in every `length` bytes
// from byte first * planes on, with a transparency byte (if any) inside the pixel.
VW_AVX2 inline LanePattern lanePattern(int32_t planes, const VeilFill& fill, int32_t first, int32_t length) {
    const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const int32_t pixel = first * planes;  // the chosen pixel's first byte within the period
    auto byteOf = [&](int32_t k)
                      VW_AVX2 { return _mm256_cmpeq_epi8(lane, _mm256_set1_epi8(char(pixel + k))); };
    __m256i written, set;
    if (fill.transparent) {
        written = byteOf(fill.transparencyIndex);
        set = _mm256_setzero_si256();
    } else if (planes >= 3) {
        const __m256i r = byteOf(0), g = byteOf(1), b = byteOf(2);
        written = _mm256_or_si256(r, _mm256_or_si256(g, b));
        set = _mm256_or_si256(_mm256_and_si256(r, _mm256_set1_epi8(char(fill.red))),
                              _mm256_or_si256(_mm256_and_si256(g, _mm256_set1_epi8(char(fill.green))),
                                              _mm256_and_si256(b, _mm256_set1_epi8(char(fill.blue)))));
    } else {
        written = byteOf(0);
        set = _mm256_and_si256(written, _mm256_set1_epi8(char(fill.grey)));
    }
    return {_mm256_xor_si256(written, _mm256_set1_epi8(-1)), set, kPhaseIndex.b[length - 1], length};
}

// out = (out & keep) | set on one vector; without `read`, keep is all zero and out = set.
template <bool read>
VW_AVX2 inline void applyAt(uint8_t* p, __m256i keep, __m256i set) {
    storeAt(p, read ? _mm256_or_si256(_mm256_and_si256(load256(p), keep), set) : set);
}

constexpr int repeatOf(int length) { return 32 % length == 0 ? 1 : 3; }

// A period of 1, 2, 4, 8 or 16 bytes (the same pattern in every vector), four vectors a step; or
// of 3, 6 or 12 (a pattern that repeats every three vectors), three vectors a step. Then the
// whole vectors left, then one vector that ends with the row: the pattern is idempotent, so the
// bytes it covers again stay as they are.
template <int length, bool read>
VW_AVX2 inline void veilRepeating(uint8_t* out, int32_t bytes, const LanePattern& pattern) {
    constexpr int repeat = repeatOf(length), group = repeat == 1 ? 4 : 3;
    __m256i keep[repeat], set[repeat];
#pragma GCC unroll 3
    for (int j = 0; j < repeat; ++j) {
        keep[j] = pattern.keepAt(32 * j % length);
        set[j] = pattern.setAt(32 * j % length);
    }
    int32_t offset = 0;
    for (; offset + 32 * group <= bytes; offset += 32 * group) {
#pragma GCC unroll 4
        for (int j = 0; j < group; ++j)
            applyAt<read>(out + offset + 32 * j, keep[j % repeat], set[j % repeat]);
    }
#pragma GCC unroll 3
    for (int j = 0; j < group - 1; ++j) {
        if (offset + 32 > bytes) break;
        applyAt<read>(out + offset, keep[j % repeat], set[j % repeat]);
        offset += 32;
    }
    if (offset < bytes) {
        const int32_t phase = (bytes - 32) % length;
        applyAt<read>(out + bytes - 32, pattern.keepAt(phase), pattern.setAt(phase));
    }
}

// Each period, read or not, is a function of its own, which holds only the registers it needs: on
// x64 every vector register above the sixth that a function uses is saved and restored around
// it, and the row is short enough that those stores and loads count.
template <int length, bool read>
__attribute__((noinline)) VW_AVX2 void veilPeriod(uint8_t* out, int32_t bytes, int32_t planes,
                                                  const VeilFill& fill, int32_t first) {
    veilRepeating<length, read>(out, bytes, lanePattern(planes, fill, first, length));
}

template <int length>
VW_AVX2 inline void veilRepeating(uint8_t* out, int32_t bytes, int32_t planes, const VeilFill& fill,
                                  int32_t first, bool paintsAll) {
    if (paintsAll)
        veilPeriod<length, false>(out, bytes, planes, fill, first);
    else
        veilPeriod<length, true>(out, bytes, planes, fill, first);
}

// Any period up to a lane: the phase goes from one vector to the next.
__attribute__((noinline)) VW_AVX2 void veilAnyPeriod(uint8_t* out, int32_t bytes, int32_t planes,
                                                     const VeilFill& fill, int32_t first, int32_t length) {
    const LanePattern pattern = lanePattern(planes, fill, first, length);
    const int32_t advance = 32 % pattern.length;
    int32_t phase = 0, offset = 0;
    for (; offset + 32 <= bytes; offset += 32) {
        applyAt<true>(out + offset, pattern.keepAt(phase), pattern.setAt(phase));
        phase += advance;
        if (phase >= pattern.length) phase -= pattern.length;
    }
    if (offset < bytes) {
        const int32_t lastPhase = (bytes - 32) % pattern.length;
        applyAt<true>(out + bytes - 32, pattern.keepAt(lastPhase), pattern.setAt(lastPhase));
    }
}

}  // namespace

VW_AVX2 void veilRowAvx2(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                         int32_t step) {
    const bool fits = pixels > 0 && planes >= 1 && step >= 1 && step <= 2 && first >= 0 && first < step &&
                      planes <= kLanePeriod / step && pixels * planes >= 32 &&
                      (!fill.transparent || (fill.transparencyIndex >= 0 && fill.transparencyIndex < planes));
    if (!fits) {
        veilRowSse2(out, pixels, planes, fill, first, step);
        return;
    }
    const int32_t bytes = pixels * planes;
    // Every byte of every pixel painted: nothing of the row is kept.
    const bool paintsAll = !fill.transparent && step == 1 && (planes == 1 || planes == 3);
    switch (planes * step) {
    case 1:
        veilRepeating<1>(out, bytes, planes, fill, first, paintsAll);
        break;
    case 2:
        veilRepeating<2>(out, bytes, planes, fill, first, paintsAll);
        break;
    case 3:
        veilRepeating<3>(out, bytes, planes, fill, first, paintsAll);
        break;
    case 4:
        veilRepeating<4>(out, bytes, planes, fill, first, paintsAll);
        break;
    case 6:
        veilRepeating<6>(out, bytes, planes, fill, first, paintsAll);
        break;
    case 8:
        veilRepeating<8>(out, bytes, planes, fill, first, paintsAll);
        break;
    case 12:
        veilRepeating<12>(out, bytes, planes, fill, first, paintsAll);
        break;
    case 16:
        veilRepeating<16>(out, bytes, planes, fill, first, paintsAll);
        break;
    default:
        veilAnyPeriod(out, bytes, planes, fill, first, planes * step);
    }
}
