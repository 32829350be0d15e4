// Swapeye's row: the scalar routine, and the choice of version.
#include "cpu_features.h"
#include "row_kernels.h"

void swapStereoRowScalar(const uint8_t* in, uint8_t* out, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i, in += 3, out += 3) {
        const unsigned r = in[0], g = in[1], b = in[2];
        out[0] = static_cast<uint8_t>((g + b) >> 1);
        out[1] = static_cast<uint8_t>(r);
        out[2] = static_cast<uint8_t>(r);
    }
}

#if !defined(__aarch64__)  // ARM64 chooses in its NEON file
// The fastest version the features allow; the plain routine when there is none.
RgbRowRoutine swapStereoRowFor(unsigned features) {
#if defined(__i386__) || defined(__x86_64__)
    if (features & kFeatureAvx2) return swapStereoRowAvx2;
    if (features & kFeatureSsse3) return swapStereoRowSsse3;
    if (features & kFeatureSse2) return swapStereoRowSse2;
#endif
    (void)features;
    return swapStereoRowScalar;
}

void swapStereoRow(const uint8_t* in, uint8_t* out, int32_t pixels) {
    swapStereoRowFor(processorFeatures())(in, out, pixels);
}
#endif
