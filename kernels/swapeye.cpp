// Swapeye: exchanges the eye views of a red-cyan stereo picture.
#include "framework.h"
#include "row_kernels.h"

void swapStereoRow(const uint8_t* in, uint8_t* out, int32_t pixels) {
    for (int32_t i = 0; i < pixels; ++i, in += 3, out += 3) {
        const unsigned r = in[0], g = in[1], b = in[2];
        out[0] = static_cast<uint8_t>((g + b) >> 1);
        out[1] = static_cast<uint8_t>(r);
        out[2] = static_cast<uint8_t>(r);
    }
}

void filterRow(FilterGlobals* globals) {
    const FilterRecord* record = globals->filterRecord;
    if (record->planes != 3) return;
    swapStereoRow(static_cast<const uint8_t*>(record->inData),
                  static_cast<uint8_t*>(record->outData), globals->lastColumn + 1);
}
