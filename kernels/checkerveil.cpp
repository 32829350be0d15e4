// Checkerveil: clears every pixel whose row and column add up to an odd number.
#include "veil_fill.h"

void filterRow(FilterGlobals* globals) {
    VeilFill fill;
    if (!veilFillFor(globals->filterRecord, &fill)) return;
    const int32_t first = (globals->row & 1) ? 0 : 1;
    veilRow(static_cast<uint8_t*>(globals->filterRecord->outData), globals->lastColumn + 1,
            globals->filterRecord->planes, fill, first, 2);
}
