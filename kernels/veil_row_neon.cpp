// veilRow with NEON, and the choice of version on ARM64, where NEON is always there: the
// repeating pattern (veil_pattern.h) applied 16 bytes at a time.
// Each vector's pattern is a load from the written-out window.
#include <arm_neon.h>

#include "veil_pattern.h"

namespace {

inline void applyAt(uint8_t* p, const VeilWindow& window, int32_t phase) {
    const uint8x16_t kept = vandq_u8(vld1q_u8(p), vld1q_u8(window.keep + phase));
    vst1q_u8(p, vorrq_u8(kept, vld1q_u8(window.set + phase)));
}

}  // namespace

void veilRowNeon(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                 int32_t step) {
    veilRowBy16<applyAt>(out, pixels, planes, fill, first, step);
}

#if defined(__aarch64__)
void veilRow(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
             int32_t step) {
    veilRowNeon(out, pixels, planes, fill, first, step);
}
#endif
