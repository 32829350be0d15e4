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

// A layer's transparency byte follows its colour bytes: at outLayerPlanes, or at the pixel's
// last byte when the host leaves that word 0. -1 when that lies outside the pixel or on byte 0:
// then the pixel has none, and a veil changes nothing.
inline int transparencyByteOf(int planes, int outLayerPlanes) {
    const int index = outLayerPlanes == 0 ? planes - 1 : outLayerPlanes;
    return index >= 1 && index < planes ? index : -1;
}

// What a veil writes into a chosen pixel: 0 into the transparency byte when there is one to
// clear (transparencyIndex >= 0), else red, green and blue into bytes 0 to 2 from three planes
// on, the grey into byte 0 below that.
inline void writeVeil(uint8_t* pixel, int planes, int transparencyIndex, uint8_t red, uint8_t green,
                      uint8_t blue, uint8_t grey) {
    if (transparencyIndex >= 0) {
        pixel[transparencyIndex] = 0;
    } else if (planes >= 3) {
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
    } else {
        pixel[0] = grey;
    }
}

// A chosen pixel of Checkerveil or Rowveil: the transparency byte cleared on a layer with
// editable transparency (filter cases 4 and 5), else painted with the background's high bytes.
inline void veilPixel(uint8_t* pixel, int planes, int filterCase, int transparencyIndex, Background b) {
    const bool layer = filterCase == 4 || filterCase == 5;
    writeVeil(pixel, planes, layer ? transparencyIndex : -1, static_cast<uint8_t>(b.red >> 8),
              static_cast<uint8_t>(b.green >> 8), static_cast<uint8_t>(b.blue >> 8), greyOf(b));
}

// The formula over every pixel of an RGB row.
inline std::vector<uint8_t> expectedRow(const std::vector<uint8_t>& in, Rgb (*formula)(Rgb)) {
    std::vector<uint8_t> out(in.size());
    for (size_t i = 0; i + 3 <= in.size(); i += 3) {
        const Rgb p = formula({in[i], in[i + 1], in[i + 2]});
        out[i] = p[0];
        out[i + 1] = p[1];
        out[i + 2] = p[2];
    }
    return out;
}

// Which pixels of the filter area each veil clears; row and column count from the area's
// top-left pixel.
inline bool checkerveilChooses(int row, int column) { return (row + column) % 2 == 1; }
inline bool rowveilChooses(int row, int) { return row % 2 == 1; }

}  // namespace kernel_tests
