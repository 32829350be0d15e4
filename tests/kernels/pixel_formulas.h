// What each filter makes of a pixel, written from the filters' definitions and independent of
// the kernels, for the tests to compare against.
#pragma once

#include <stdint.h>

#include <array>
#include <vector>

namespace kernel_tests {

typedef std::array<uint8_t, 3> Rgb;

// Red becomes the mean of green and blue, rounded down; green and blue both become red.
inline Rgb swapeyeOf(Rgb p) { return {static_cast<uint8_t>((p[1] + p[2]) / 2), p[0], p[0]}; }

inline uint8_t clampToByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The folded luminance F (2Y below 128, 510 - 2Y from 128 on) plus each channel's doubled
// offset from the luminance Y = (77R + 150G + 28B) / 256, clamped.
inline Rgb lumafoldOf(Rgb p) {
    const int y = (77 * p[0] + 150 * p[1] + 28 * p[2]) / 256;
    const int folded = y < 128 ? 2 * y : 510 - 2 * y;
    Rgb out;
    for (int c = 0; c < 3; ++c) out[c] = clampToByte(folded + 2 * (p[c] - y));
    return out;
}

// All 2^24 colours as one row of RGB pixels, in a shuffled order so that neighbouring pixels
// are unlike each other and every colour meets vector code at every position class.
inline std::vector<uint8_t> everyColourRow() {
    const int32_t pixels = 1 << 24;
    std::vector<uint8_t> row(size_t(3) * pixels);
    for (int32_t c = 0; c < pixels; ++c) {
        const uint32_t colour = (uint32_t(c) * 2654435761u) & 0xFFFFFFu;
        row[3 * size_t(c)] = uint8_t(colour >> 16);
        row[3 * size_t(c) + 1] = uint8_t(colour >> 8);
        row[3 * size_t(c) + 2] = uint8_t(colour);
    }
    return row;
}

// The host's background colour, 16 bits a channel, of which only the high byte counts.
struct Background {
    uint16_t red, green, blue;
};

inline uint8_t greyOf(Background b) {
    return static_cast<uint8_t>((30 * (b.red >> 8) + 59 * (b.green >> 8) + 11 * (b.blue >> 8)) / 100);
}

// A chosen pixel of Checkerveil or Rowveil: the transparency byte cleared on a layer with
// editable transparency (filter cases 4 and 5), else painted with the background: red, green
// and blue in bytes 0 to 2 from three planes on, the grey in byte 0 below that.
inline void veilPixel(uint8_t* pixel, int planes, int filterCase, int transparencyIndex, Background b) {
    if (filterCase == 4 || filterCase == 5) {
        pixel[transparencyIndex] = 0;
    } else if (planes >= 3) {
        pixel[0] = static_cast<uint8_t>(b.red >> 8);
        pixel[1] = static_cast<uint8_t>(b.green >> 8);
        pixel[2] = static_cast<uint8_t>(b.blue >> 8);
    } else {
        pixel[0] = greyOf(b);
    }
}

// Which pixels of the filter area each veil clears; row and column count from the area's
// top-left pixel.
inline bool checkerveilChooses(int row, int column) { return (row + column) % 2 == 1; }
inline bool rowveilChooses(int row, int) { return row % 2 == 1; }

}  // namespace kernel_tests
