// The PNG writer's choice of row filter.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pictures {

// Filters `row` (`length` bytes, `bpp` bytes a pixel) the five ways and writes the cheapest to
// `out` (`length` + 1 bytes, the filter byte first): the one whose bytes, taken as signed values,
// have the smallest sum of magnitudes, the lower type on a tie. `prev` is the row above (a row
// of zeros above the first). `trial` is `length` + 1 bytes of scratch.
void filterPngRow(const uint8_t* row, const uint8_t* prev, size_t length, int bpp, uint8_t* out,
                  uint8_t* trial);
// The same, byte by byte: what the vector form must match.
void filterPngRowScalar(const uint8_t* row, const uint8_t* prev, size_t length, int bpp, uint8_t* out,
                        uint8_t* trial);

}  // namespace pictures
