// Lumafold: folds brightness at mid-grey while keeping each pixel's hue.
#include "kernel_hook.h"
#include "row_kernels.h"

void filterRow(FilterGlobals* globals) {
    const FilterRecord* record = globals->filterRecord;
    if (record->planes != 3) return;
    foldLuminanceRow(static_cast<const uint8_t*>(record->inData), static_cast<uint8_t*>(record->outData),
                     globals->lastColumn + 1);
}
