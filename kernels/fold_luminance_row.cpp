// Lumafold's row: the scalar routine, and the choice of version.
#include "cpu_features.h"
#include "row_kernels.h"

static inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void foldLuminanceRowScalar(const uint8_t* in, uint8_t* out, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i, in += 3, out += 3) {
        const int32_t r = in[0], g = in[1], b = in[2];
        const int32_t y = (77 * r + 150 * g + 28 * b) >> 8;
        const int32_t lift = y < 128 ? 0 : 510 - 4 * y;
        out[0] = clampByte(2 * r + lift);
        out[1] = clampByte(2 * g + lift);
        out[2] = clampByte(2 * b + lift);
    }
}

#if !defined(__aarch64__)  // ARM64 chooses in its NEON file
// The fastest version the features allow; the plain routine when there is none.
RgbRowRoutine foldLuminanceRowFor(unsigned features) {
#if defined(__i386__) || defined(__x86_64__)
    if (features & kFeatureAvx512Vbmi) return foldLuminanceRowAvx512;
    if (features & kFeatureAvx2) return foldLuminanceRowAvx2;
    if (features & kFeatureSsse3) return foldLuminanceRowSsse3;
    if (features & kFeatureSse2) return foldLuminanceRowSse2;
#endif
    (void)features;
    return foldLuminanceRowScalar;
}

void foldLuminanceRow(const uint8_t* in, uint8_t* out, int32_t pixels) {
    foldLuminanceRowFor(processorFeatures())(in, out, pixels);
}
#endif
