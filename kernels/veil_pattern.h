// The veil as a repeating byte pattern, for the vector versions of veilRow.
//
// Clearing pixels first, first + step, ... of a row is, byte by byte, out = (out & keep) | set,
// where keep and set repeat every period = planes * step bytes: keep is 0 on the bytes a chosen
// pixel gets written and 0xFF elsewhere, set holds what is written there and 0 elsewhere. Since
// set is 0 wherever keep is 0xFF, applying the pattern twice to a byte changes nothing more.
#pragma once

#include <string.h>

#include "row_kernels.h"

const int32_t kVeilMaxPeriod = 64;

// One period of keep and set, from the row's first byte on.
struct VeilPeriod {
    int32_t length;
    uint8_t keep[kVeilMaxPeriod];
    uint8_t set[kVeilMaxPeriod];
};

// False when the period is longer than maxLength, the run of pixels is not one per period, or
// the transparency byte lies outside the pixel.
inline bool buildVeilPeriod(VeilPeriod* period, int32_t planes, const VeilFill& fill, int32_t first,
                            int32_t step, int32_t maxLength) {
    if (planes < 1 || step < 1 || step > 2 || first < 0 || first >= step) return false;
    if (planes > maxLength / step || maxLength > kVeilMaxPeriod) return false;
    if (fill.transparent && (fill.transparencyIndex < 0 || fill.transparencyIndex >= planes)) return false;
    period->length = planes * step;
    memset(period->keep, 0xFF, sizeof period->keep);
    memset(period->set, 0, sizeof period->set);
    uint8_t* keep = period->keep + first * planes;
    uint8_t* set = period->set + first * planes;
    if (fill.transparent) {
        keep[fill.transparencyIndex] = 0;
    } else if (planes >= 3) {
        keep[0] = keep[1] = keep[2] = 0;
        set[0] = fill.red;
        set[1] = fill.green;
        set[2] = fill.blue;
    } else {
        keep[0] = 0;
        set[0] = fill.grey;
    }
    return true;
}
