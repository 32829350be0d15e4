// The pixels a run must leave, from the filters' formulas as the tests know them
// (tests/support/module_facts.h), worked out without the module: a run that reports success has the formulas'
// bytes in every row of the filter area and the picture's own everywhere else; any other run has in each row
// either the one or the other.
#pragma once

#include "host_api.h"
#include "module_facts.h"
#include "picture.h"

// The facts of the module a file carries, from its file name; null when the tests' table lacks it.
const testing_support::ModuleFacts* factsOfModuleFile(const char* path);

struct Layout {
    Rect area;
    int16 filterCase;
    int16 layerPlanes;  // outLayerPlanes: the transparency byte's index on a layer
    RGBColor background;
};

// What the filter makes of `before`; `after` is a picture of the same size.
void expectedPicture(const testing_support::ModuleFacts& module, const Picture& before, const Layout& layout,
                     Picture& after);

struct RowCount {
    int filtered;  // rows of the area that the filter changed, and hold the formulas' bytes
    int original;  // rows of the area that the filter would change but that were left as they were
    int wrongRow;  // the first row that is neither; -1 when none
    int wrongColumn;
};

// Compares `after` with the formulas' picture and the original, row by row.
RowCount compareRows(const Picture& before, const Picture& want, const Picture& after);
