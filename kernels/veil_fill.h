// The fill both veil filters derive from the host's record, once per row.
#pragma once

#include "kernel_hook.h"
#include "row_kernels.h"

// The byte of a layer's pixel that holds its transparency. It follows the colour bytes, so it is
// never byte 0: a host that leaves outLayerPlanes 0 (some do) means the pixel's last byte.
inline int32_t transparencyByteOf(const FilterRecord* record) {
    return record->outLayerPlanes == 0 ? record->planes - 1 : record->outLayerPlanes;
}

// False when the row must be left alone: no bytes per pixel, or a layer whose transparency
// byte would lie outside the pixel or on its first colour byte.
inline bool veilFillFor(const FilterRecord* record, VeilFill* fill) {
    const int32_t planes = record->planes;
    if (planes < 1) return false;
    fill->transparent = record->filterCase == filterCaseEditableTransparencyNoSelection ||
                        record->filterCase == filterCaseEditableTransparencyWithSelection;
    fill->transparencyIndex = transparencyByteOf(record);
    if (fill->transparent && (fill->transparencyIndex < 1 || fill->transparencyIndex >= planes)) return false;
    const int32_t r = record->background.red >> 8;
    const int32_t g = record->background.green >> 8;
    const int32_t b = record->background.blue >> 8;
    fill->red = static_cast<uint8_t>(r);
    fill->green = static_cast<uint8_t>(g);
    fill->blue = static_cast<uint8_t>(b);
    fill->grey = static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100);
    return true;
}
