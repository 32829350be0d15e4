// Rowveil: clears every pixel of every odd row of the filter area.
#include "veil_fill.h"

void filterRow(FilterGlobals* globals) {
    if ((globals->row & 1) == 0) return;
    VeilFill fill;
    if (!veilFillFor(globals->filterRecord, &fill)) return;
    veilRow(static_cast<uint8_t*>(globals->filterRecord->outData), globals->lastColumn + 1,
            globals->filterRecord->planes, fill, 0, 1);
}
