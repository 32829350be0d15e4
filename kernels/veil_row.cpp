// The routine Checkerveil and Rowveil share: clear a regular run of pixels in a row.
#include "cpu_features.h"
#include "row_kernels.h"

void veilRowScalar(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                   int32_t step) {
    for (int32_t i = first; i < pixels; i += step) {
        uint8_t* pixel = out + i * planes;
        if (fill.transparent) {
            pixel[fill.transparencyIndex] = 0;
        } else if (planes >= 3) {
            pixel[0] = fill.red;
            pixel[1] = fill.green;
            pixel[2] = fill.blue;
        } else {
            pixel[0] = fill.grey;
        }
    }
}

#if !defined(__aarch64__)  // ARM64 chooses in its NEON file
// The fastest version the features allow; the plain routine when there is none.
VeilRowRoutine veilRowFor(unsigned features) {
#if defined(__i386__) || defined(__x86_64__)
    if (features & kFeatureAvx2) return veilRowAvx2;
    if (features & kFeatureSse2) return veilRowSse2;
#endif
    (void)features;
    return veilRowScalar;
}

void veilRow(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
             int32_t step) {
    veilRowFor(processorFeatures())(out, pixels, planes, fill, first, step);
}
#endif
