// The pixels a run must leave, from the filters' formulas (tests/kernels/pixel_formulas.h),
// worked out without the module: a run that reports success has the formulas' bytes in every
// row of the filter area and the picture's own everywhere else; any other run has in each row
// either the one or the other.
#pragma once

#include "host_api.h"
#include "picture.h"

enum class Filter { Unknown, Swapeye, Lumafold, Checkerveil, Rowveil };

// The filter a module carries, from its file name.
Filter filterOfModule(const char* path);

struct Layout {
    Rect area;
    int16 filterCase;
    int16 layerPlanes;  // outLayerPlanes: the transparency byte's index on a layer
    RGBColor background;
};

// What the filter makes of `before`; `after` is a picture of the same size.
void expectedPicture(Filter filter, const Picture& before, const Layout& layout, Picture& after);

struct RowCount {
    int filtered;  // rows of the area that the filter changed, and hold the formulas' bytes
    int original;  // rows of the area that the filter would change but that were left as they were
    int wrongRow;  // the first row that is neither; -1 when none
    int wrongColumn;
};

// Compares `after` with the formulas' picture and the original, row by row.
RowCount compareRows(const Picture& before, const Picture& want, const Picture& after);
