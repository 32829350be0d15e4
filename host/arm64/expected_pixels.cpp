/*
 * Looks up a module's facts by file name, applies its formula to a copy of the original picture,
 * and sorts the rows a run left by which of the two they match. compareRows needs the finished
 * expected picture, and all three pictures must agree in size and planes.
 */
#include "expected_pixels.h"

#include <string.h>

#include "expected_picture.h"

namespace {

bool sameRow(const Picture& a, const Picture& b, int32_t y) {
    return memcmp(pixelAt(a, 0, y), pixelAt(b, 0, y), rowBytes(a)) == 0;
}

}  // namespace

const testing_support::ModuleFacts* factsOfModuleFile(const char* path) {
    const char* name = path;
    const char* dot = nullptr;
    for (const char* p = path; *p; ++p) {
        // A separator restarts the name and forgets earlier dots, so a.b/mod gives mod whole, and
        // x/mod.8bf gives a length of 3.
        if (*p == '/' || *p == '\\') name = p + 1, dot = nullptr;
        if (*p == '.') dot = p;
    }
    return testing_support::factsOf(name, dot ? size_t(dot - name) : strlen(name));
}

void expectedPicture(const testing_support::ModuleFacts& module, const Picture& before, const Layout& l,
                     Picture& after) {
    memcpy(after.bytes, before.bytes, rowBytes(before) * size_t(before.height));
    const testing_support::PixelRows rows = {after.bytes, after.width, after.height, after.planes,
                                             rowBytes(after)};
    const testing_support::FormulaLayout layout = {l.area.left,
                                                   l.area.top,
                                                   l.area.right,
                                                   l.area.bottom,
                                                   l.filterCase,
                                                   l.layerPlanes,
                                                   {l.background.red, l.background.green, l.background.blue}};
    testing_support::applyFormula(module, rows, layout);
}

RowCount compareRows(const Picture& before, const Picture& want, const Picture& after) {
    RowCount count = {0, 0, -1, -1};
    for (int32_t y = 0; y < before.height; ++y) {
        // A row the filter would not change adds 0 when it matches, so it counts as neither
        // filtered nor original.
        const bool changes = !sameRow(before, want, y);
        if (sameRow(after, want, y)) {
            count.filtered += changes;
        } else if (sameRow(after, before, y)) {
            count.original += changes;
        } else if (count.wrongRow < 0) {
            // Later wrong rows are not recorded. This row is known to differ from the wanted one,
            // and that difference is what ends the column scan.
            count.wrongRow = y;
            count.wrongColumn = 0;
            while (memcmp(pixelAt(after, count.wrongColumn, y), pixelAt(want, count.wrongColumn, y),
                          size_t(after.planes)) == 0)
                ++count.wrongColumn;
        }
    }
    return count;
}
