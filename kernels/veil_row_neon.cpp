// veilRow with NEON, and the choice of version on ARM64, where NEON is always there: the
// repeating pattern (veil_pattern.h) applied 16 bytes at a time.
//
// The pattern is written out from phase 0 for a period plus 15 bytes, so a load at a vector's
// phase reads its 16 bytes of pattern.
#include <arm_neon.h>

#include "veil_pattern.h"

namespace {

struct PatternWindow {
    int32_t period;
    uint8_t keep[kVeilMaxPeriod + 15];
    uint8_t set[kVeilMaxPeriod + 15];
};

inline void fillWindow(PatternWindow* window, const VeilPeriod& period) {
    window->period = period.length;
    for (int32_t k = 0, phase = 0; k < period.length + 15; ++k) {
        window->keep[k] = period.keep[phase];
        window->set[k] = period.set[phase];
        if (++phase == period.length) phase = 0;
    }
}

inline void applyAt(uint8_t* p, const PatternWindow& window, int32_t phase) {
    const uint8x16_t kept = vandq_u8(vld1q_u8(p), vld1q_u8(window.keep + phase));
    vst1q_u8(p, vorrq_u8(kept, vld1q_u8(window.set + phase)));
}

}  // namespace

void veilRowNeon(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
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

#if defined(__aarch64__)
void veilRow(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
             int32_t step) {
    veilRowNeon(out, pixels, planes, fill, first, step);
}
#endif
