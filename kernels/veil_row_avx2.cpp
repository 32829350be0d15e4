// veilRow with AVX2: the repeating pattern (veil_pattern.h) applied 32 bytes at a time.
//
// For periods up to 16 bytes one period sits in each 16-byte lane of a register, and a byte
// shuffle with the indices (phase + k) mod period expands it into the 32 pattern bytes that
// start at any phase; the indices come from a constant table, so nothing is written out per row.
// Longer periods go to the SSE2 version.
#include <immintrin.h>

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

VW_AVX2 inline __m256i loadAt(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// One period of bytes, repeated in both lanes.
VW_AVX2 inline __m256i lanePeriod(const uint8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

}  // namespace

VW_AVX2 void veilRowAvx2(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill,
                         int32_t first, int32_t step) {
    VeilPeriod period;
    if (pixels <= 0 || pixels * planes < 32 ||
        !buildVeilPeriod(&period, planes, fill, first, step, kLanePeriod)) {
        veilRowSse2(out, pixels, planes, fill, first, step);
        return;
    }
    const __m256i keep = lanePeriod(period.keep);
    const __m256i set = lanePeriod(period.set);
    const uint8_t* phaseIndex = kPhaseIndex.b[period.length - 1];
    const int32_t bytes = pixels * planes;
    const int32_t advance = 32 % period.length;
    auto applyAt = [&](int32_t offset, int32_t phase) VW_AVX2 {
        const __m256i index = loadAt(phaseIndex + phase);
        uint8_t* p = out + offset;
        const __m256i kept = _mm256_and_si256(loadAt(p), _mm256_shuffle_epi8(keep, index));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                            _mm256_or_si256(kept, _mm256_shuffle_epi8(set, index)));
    };
    int32_t phase = 0, offset = 0;
    for (; offset + 32 <= bytes; offset += 32) {
        applyAt(offset, phase);
        phase += advance;
        if (phase >= period.length) phase -= period.length;
    }
    // The rest as one more vector that ends with the row; the pattern is idempotent.
    if (offset < bytes) applyAt(bytes - 32, (bytes - 32) % period.length);
}
