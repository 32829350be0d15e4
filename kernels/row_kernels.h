// The pixel work of each filter on one row, apart from the framework so it can be measured
// and checked on its own.
//
// Every routine reads and writes only the row's own bytes, pixels 0 to pixels - 1 (the host
// places an inaccessible page right after a row), and gives the same result when in and out are
// the same memory. The plain routine picks the fastest version the processor runs; the named
// versions are there for the tests and the benchmark. An ...Avx2 routine may be called only
// when processorHasAvx2() (cpu_features.h) is true, an ...Avx512 one only when
// processorHasAvx512Vbmi() is.
#pragma once

#include <stdint.h>

// Swapeye: red := (green + blue) >> 1, green := blue := red. Three bytes a pixel.
void swapStereoRow(const uint8_t* in, uint8_t* out, int32_t pixels);
void swapStereoRowScalar(const uint8_t* in, uint8_t* out, int32_t pixels);
void swapStereoRowSse2(const uint8_t* in, uint8_t* out, int32_t pixels);
void swapStereoRowAvx2(const uint8_t* in, uint8_t* out, int32_t pixels);

// Lumafold: brightness folded at mid-grey, channel offsets from the luminance doubled.
void foldLuminanceRow(const uint8_t* in, uint8_t* out, int32_t pixels);
void foldLuminanceRowScalar(const uint8_t* in, uint8_t* out, int32_t pixels);
void foldLuminanceRowSse2(const uint8_t* in, uint8_t* out, int32_t pixels);
void foldLuminanceRowAvx2(const uint8_t* in, uint8_t* out, int32_t pixels);
void foldLuminanceRowAvx512(const uint8_t* in, uint8_t* out, int32_t pixels);

// What a cleared pixel becomes.
struct VeilFill {
    bool transparent;           // clear the transparency byte instead of painting
    int32_t transparencyIndex;  // byte of the pixel that holds transparency
    uint8_t red, green, blue;   // paint for three or more planes
    uint8_t grey;               // paint for one or two planes
};

// Clears pixels first, first + step, ... below pixels, each planes bytes wide, in place.
// step is 1 or 2 and first is below step; the other bytes keep their values.
void veilRow(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
             int32_t step);
void veilRowScalar(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill,
                   int32_t first, int32_t step);
void veilRowSse2(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill,
                 int32_t first, int32_t step);
void veilRowAvx2(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill,
                 int32_t first, int32_t step);

#if defined(__aarch64__)
// ARM64: NEON versions, which every ARM64 processor runs; the plain routines above choose them.
void swapStereoRowNeon(const uint8_t* in, uint8_t* out, int32_t pixels);
void foldLuminanceRowNeon(const uint8_t* in, uint8_t* out, int32_t pixels);
void veilRowNeon(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                 int32_t step);
#endif
