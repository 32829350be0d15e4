// The fill both veil filters derive from the host's record, once per row.
#pragma once

#include "framework.h"
#include "row_kernels.h"

// False when the row must be left alone: no bytes per pixel, or a transparency byte the host
// places outside the pixel.
inline bool veilFillFor(const FilterRecord* record, VeilFill* fill) {
    const int32_t planes = record->planes;
    if (planes < 1) return false;
    fill->transparent = record->filterCase == filterCaseEditableTransparencyNoSelection ||
                        record->filterCase == filterCaseEditableTransparencyWithSelection;
    fill->transparencyIndex = record->outLayerPlanes;
    if (fill->transparent && (fill->transparencyIndex < 0 || fill->transparencyIndex >= planes))
        return false;
    const int32_t r = record->background.red >> 8;
    const int32_t g = record->background.green >> 8;
    const int32_t b = record->background.blue >> 8;
    fill->red = static_cast<uint8_t>(r);
    fill->green = static_cast<uint8_t>(g);
    fill->blue = static_cast<uint8_t>(b);
    fill->grey = static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100);
    return true;
}
