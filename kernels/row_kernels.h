// The pixel work of each filter on one row, apart from the framework so it can be measured
// and checked on its own.
#pragma once

#include <stdint.h>

// Swapeye: red := (green + blue) >> 1, green := blue := red. Three bytes a pixel.
void swapStereoRow(const uint8_t* in, uint8_t* out, int32_t pixels);

// Lumafold: brightness folded at mid-grey, channel offsets from the luminance doubled.
void foldLuminanceRow(const uint8_t* in, uint8_t* out, int32_t pixels);

// What a cleared pixel becomes.
struct VeilFill {
    bool transparent;           // clear the transparency byte instead of painting
    int32_t transparencyIndex;  // byte of the pixel that holds transparency
    uint8_t red, green, blue;   // paint for three or more planes
    uint8_t grey;               // paint for one or two planes
};

// Clears pixels first, first + step, ... below pixels, each planes bytes wide, in place.
void veilRow(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
             int32_t step);
