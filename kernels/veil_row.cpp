// The routine Checkerveil and Rowveil share: clear a regular run of pixels in a row.
#include "row_kernels.h"

void veilRow(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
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
