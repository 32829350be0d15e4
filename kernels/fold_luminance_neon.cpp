// Lumafold's row with NEON, and the choice of version on ARM64, where NEON is always there.
//
// With the channels in separate vectors the luminance is three widening multiply-adds per half
// (77R + 150G + 28B <= 65025 fits 16 bits) and a narrowing shift. The fold is then done in
// saturating bytes: a channel c becomes clamp(2c) below mid-grey and clamp(2c - 4Y + 510) from
// Y = 128 on, both clamp(2 * (c - d)) with the darkening d = max(0, 2Y - 255).
#include "rgb_blocks_neon.h"

namespace {

inline uint8x8_t lumaHalf(uint8x8_t r, uint8x8_t g, uint8x8_t b) {
    uint16x8_t sum = vmull_u8(r, vdup_n_u8(77));
    sum = vmlal_u8(sum, g, vdup_n_u8(150));
    sum = vmlal_u8(sum, b, vdup_n_u8(28));
    return vshrn_n_u16(sum, 8);
}

// clamp(2 * (c - d)): the subtract floors at 0, the add caps at 255.
inline uint8x16_t fold(uint8x16_t c, uint8x16_t d) {
    const uint8x16_t t = vqsubq_u8(c, d);
    return vqaddq_u8(t, t);
}

inline uint8x16x3_t foldBlock(uint8x16x3_t p) {
    const uint8x16_t y =
        vcombine_u8(lumaHalf(vget_low_u8(p.val[0]), vget_low_u8(p.val[1]), vget_low_u8(p.val[2])),
                    lumaHalf(vget_high_u8(p.val[0]), vget_high_u8(p.val[1]), vget_high_u8(p.val[2])));
    // d = max(0, 2Y - 255): u = Y - 127 floored at 0 (at most 127), then 2u - 1 floored at 0.
    const uint8x16_t u = vqsubq_u8(y, vdupq_n_u8(127));
    const uint8x16_t d = vqsubq_u8(vaddq_u8(u, u), vdupq_n_u8(1));
    uint8x16x3_t q;
    for (int c = 0; c < 3; ++c) q.val[c] = fold(p.val[c], d);
    return q;
}

}  // namespace

void foldLuminanceRowNeon(const uint8_t* in, uint8_t* out, int32_t pixels) {
    forEachRgbBlockNeon(in, out, pixels, foldBlock, foldLuminanceRowScalar);
}

#if defined(__aarch64__)
void foldLuminanceRow(const uint8_t* in, uint8_t* out, int32_t pixels) {
    foldLuminanceRowNeon(in, out, pixels);
}
#endif
