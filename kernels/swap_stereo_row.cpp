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
void swapStereoRow(const uint8_t* in, uint8_t* out, int32_t pixels) {
    if (processorHasAvx2())
        swapStereoRowAvx2(in, out, pixels);
    else
        swapStereoRowSse2(in, out, pixels);
}
#endif
