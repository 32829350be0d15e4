// Swapeye: exchanges the eye views of a red-cyan stereo picture.
#include "kernel_hook.h"
#include "row_kernels.h"

void filterRow(FilterGlobals* globals) {
    const FilterRecord* record = globals->filterRecord;
    if (record->planes != 3) return;
    swapStereoRow(static_cast<const uint8_t*>(record->inData), static_cast<uint8_t*>(record->outData),
                  globals->lastColumn + 1);
}
