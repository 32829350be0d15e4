#include "expected_pixels.h"

#include <string.h>

#include "pixel_formulas.h"

namespace {

bool endsWith(const char* text, const char* tail) {
    const size_t a = strlen(text), b = strlen(tail);
    return a >= b && memcmp(text + a - b, tail, b) == 0;
}

bool sameRow(const Picture& a, const Picture& b, int32_t y) {
    return memcmp(pixelAt(a, 0, y), pixelAt(b, 0, y), rowBytes(a)) == 0;
}

}  // namespace

Filter filterOfModule(const char* path) {
    if (endsWith(path, "Swapeye.8bf")) return Filter::Swapeye;
    if (endsWith(path, "Lumafold.8bf")) return Filter::Lumafold;
    if (endsWith(path, "Checkerveil.8bf")) return Filter::Checkerveil;
    if (endsWith(path, "Rowveil.8bf")) return Filter::Rowveil;
    return Filter::Unknown;
}

void expectedPicture(Filter filter, const Picture& before, const Layout& l, Picture& after) {
    memcpy(after.bytes, before.bytes, rowBytes(before) * size_t(before.height));
    const bool rgbFilter = filter == Filter::Swapeye || filter == Filter::Lumafold;
    // The colour filters change RGB pixels only; anything else passes through.
    if (rgbFilter && before.planes != 3) return;
    const bool layer = l.filterCase == 4 || l.filterCase == 5;
    const kernel_tests::Background background = {l.background.red, l.background.green, l.background.blue};
    for (int32_t y = l.area.top; y < l.area.bottom; ++y)
        for (int32_t x = l.area.left; x < l.area.right; ++x) {
            uint8_t* p = pixelAt(after, x, y);
            const int row = y - l.area.top, column = x - l.area.left;
            if (rgbFilter) {
                const kernel_tests::Rgb in = {p[0], p[1], p[2]};
                const kernel_tests::Rgb out =
                    filter == Filter::Swapeye ? kernel_tests::swapeyeOf(in) : kernel_tests::lumafoldOf(in);
                memcpy(p, out.data(), 3);
            } else if (filter == Filter::Checkerveil ? kernel_tests::checkerveilChooses(row, column)
                                                     : kernel_tests::rowveilChooses(row, column)) {
                kernel_tests::veilPixel(p, before.planes, l.filterCase, layer ? l.layerPlanes : 0,
                                        background);
            }
        }
}

RowCount compareRows(const Picture& before, const Picture& want, const Picture& after) {
    RowCount count = {0, 0, -1, -1};
    for (int32_t y = 0; y < before.height; ++y) {
        const bool changes = !sameRow(before, want, y);
        if (sameRow(after, want, y)) {
            count.filtered += changes;
        } else if (sameRow(after, before, y)) {
            count.original += changes;
        } else if (count.wrongRow < 0) {
            count.wrongRow = y;
            count.wrongColumn = 0;
            while (memcmp(pixelAt(after, count.wrongColumn, y), pixelAt(want, count.wrongColumn, y),
                          size_t(after.planes)) == 0)
                ++count.wrongColumn;
        }
    }
    return count;
}
