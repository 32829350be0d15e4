// Swapeye's row with NEON, and the choice of version on ARM64, where NEON is always there.
//
// The load splits sixteen pixels into a red, a green and a blue vector, so the filter is two
// register moves and a halving add, whose result is the floored mean.
#include "rgb_blocks_neon.h"

namespace {

inline uint8x16x3_t swapBlock(uint8x16x3_t p) {
    uint8x16x3_t q;
    q.val[0] = vhaddq_u8(p.val[1], p.val[2]);
    q.val[1] = p.val[0];
    q.val[2] = p.val[0];
    return q;
}

}  // namespace

void swapStereoRowNeon(const uint8_t* in, uint8_t* out, int32_t pixels) {
    forEachRgbBlockNeon(in, out, pixels, swapBlock, swapStereoRowScalar);
}

#if defined(__aarch64__)
void swapStereoRow(const uint8_t* in, uint8_t* out, int32_t pixels) { swapStereoRowNeon(in, out, pixels); }
#endif
