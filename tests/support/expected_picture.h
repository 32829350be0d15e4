// The picture a module's formula makes of another, from the module's facts and the part of the
// filter record the formulas read. Every host the tests drive asks this one routine: ours on x86
// and x64 (run_oracle), the ARM64 host, which has no run-time library, and the command line's
// tests through pixel_oracle.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "module_facts.h"

namespace testing_support {

// Pixels in memory: `height` rows `rowBytes` apart, `planes` interleaved bytes a pixel.
struct PixelRows {
    uint8_t* bytes;
    int32_t width, height, planes;
    size_t rowBytes;
    uint8_t* at(int32_t x, int32_t y) const {
        return bytes + size_t(y) * rowBytes + size_t(x) * size_t(planes);
    }
};

// What of the record the formulas read: the filter area as the record holds it (the part that
// lies in the picture counts), the filter case, outLayerPlanes and the background.
struct FormulaLayout {
    int32_t left, top, right, bottom;
    int filterCase;
    int layerPlanes;
    kernel_tests::Background background;
};

// Applies the module's formula to `picture` in place.
inline void applyFormula(const ModuleFacts& module, const PixelRows& picture, const FormulaLayout& l) {
    const bool rgbFilter = module.colourFormula != nullptr;
    if (rgbFilter && picture.planes != 3) return;  // only RGB pixels are theirs to change
    if (picture.planes < 1) return;
    const bool layer = l.filterCase == 4 || l.filterCase == 5;
    const int transparency = kernel_tests::transparencyByteOf(picture.planes, l.layerPlanes);
    if (!rgbFilter && layer && transparency < 0) return;  // a layer without a byte to clear
    const int32_t top = l.top < 0 ? 0 : l.top, left = l.left < 0 ? 0 : l.left;
    const int32_t bottom = l.bottom > picture.height ? picture.height : l.bottom;
    const int32_t right = l.right > picture.width ? picture.width : l.right;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            uint8_t* p = picture.at(x, y);
            if (rgbFilter) {
                const kernel_tests::Rgb made = module.colourFormula({p[0], p[1], p[2]});
                memcpy(p, made.data(), 3);
            } else if (module.veilChooses(y - l.top, x - l.left)) {
                kernel_tests::veilPixel(p, picture.planes, l.filterCase, layer ? transparency : 0,
                                        l.background);
            }
        }
}

}  // namespace testing_support
