// veilRow with SSE2: the repeating pattern (veil_pattern.h) applied 16 bytes at a time.
//
// SSE2 has no byte shuffle, so the pattern is written out from phase 0 for a period plus 15
// bytes; an unaligned load at the vector's phase then reads its 16 bytes of pattern.
#include <emmintrin.h>

#include "simd_target.h"
#include "veil_pattern.h"

namespace {

struct PatternWindow {
    int32_t period;
    uint8_t keep[kVeilMaxPeriod + 15];
    uint8_t set[kVeilMaxPeriod + 15];
};

inline void fillWindow(PatternWindow* window, const VeilPeriod& period) {
    window->period = period.length;
    // Copied from the finished period rather than from bytes just written, so no byte waits for
    // the store before it.
    for (int32_t k = 0, phase = 0; k < period.length + 15; ++k) {
        window->keep[k] = period.keep[phase];
        window->set[k] = period.set[phase];
        if (++phase == period.length) phase = 0;
    }
}

VW_SSE2 inline __m128i loadAt(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

VW_SSE2 inline void applyAt(uint8_t* p, const PatternWindow& window, int32_t phase) {
    const __m128i kept = _mm_and_si128(loadAt(p), loadAt(window.keep + phase));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(kept, loadAt(window.set + phase)));
}

}  // namespace

VW_SSE2 void veilRowSse2(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                         int32_t step) {
    VeilPeriod period;
    if (pixels <= 0 || pixels * planes < 16 ||
        !buildVeilPeriod(&period, planes, fill, first, step, kVeilMaxPeriod)) {
        veilRowScalar(out, pixels, planes, fill, first, step);
        return;
    }
    PatternWindow window;
    fillWindow(&window, period);
    const int32_t bytes = pixels * planes;
    const int32_t advance = 16 % window.period;
    int32_t phase = 0, offset = 0;
    for (; offset + 16 <= bytes; offset += 16) {
        applyAt(out + offset, window, phase);
        phase += advance;
        if (phase >= window.period) phase -= window.period;
    }
    // The rest as one more vector that ends with the row; the bytes it covers again stay as
    // they are, since the pattern changes nothing the second time.
    if (offset < bytes) applyAt(out + bytes - 16, window, (bytes - 16) % window.period);
}
