// The routine Checkerveil and Rowveil share: clear a regular run of pixels in a row.
#include "cpu_features.h"
#include "row_kernels.h"

void veilRowScalar(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill,
                   int32_t first, int32_t step) {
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
void veilRow(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
             int32_t step) {
    if (processorHasAvx2())
        veilRowAvx2(out, pixels, planes, fill, first, step);
    else
        veilRowSse2(out, pixels, planes, fill, first, step);
}
#endif
