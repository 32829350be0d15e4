// The pixel work of each filter on one row, apart from the framework so it can be measured
// and checked on its own.
//
// Every routine reads and writes only the row's own bytes, pixels 0 to pixels - 1 (the host
// places an inaccessible page right after a row), and gives the same result when in and out are
// the same memory. The plain routine runs the version that ...For(processorFeatures()) chooses,
// the fastest the processor runs; the named versions are there for the tests and the benchmark.
// An ...Sse2, ...Ssse3, ...Avx2 or ...Avx512 version may be called only when processorFeatures()
// (cpu_features.h) holds kFeatureSse2, kFeatureSsse3, kFeatureAvx2 or kFeatureAvx512Vbmi.
#pragma once

#include <stdint.h>

typedef void (*RgbRowRoutine)(const uint8_t* in, uint8_t* out, int32_t pixels);

// Swapeye: red := (green + blue) >> 1, green := blue := red. Three bytes a pixel.
void swapStereoRow(const uint8_t* in, uint8_t* out, int32_t pixels);
RgbRowRoutine swapStereoRowFor(unsigned features);
void swapStereoRowScalar(const uint8_t* in, uint8_t* out, int32_t pixels);
void swapStereoRowSse2(const uint8_t* in, uint8_t* out, int32_t pixels);
void swapStereoRowSsse3(const uint8_t* in, uint8_t* out, int32_t pixels);
void swapStereoRowAvx2(const uint8_t* in, uint8_t* out, int32_t pixels);

// Lumafold: brightness folded at mid-grey, channel offsets from the luminance doubled.
void foldLuminanceRow(const uint8_t* in, uint8_t* out, int32_t pixels);
RgbRowRoutine foldLuminanceRowFor(unsigned features);
void foldLuminanceRowScalar(const uint8_t* in, uint8_t* out, int32_t pixels);
void foldLuminanceRowSse2(const uint8_t* in, uint8_t* out, int32_t pixels);
void foldLuminanceRowSsse3(const uint8_t* in, uint8_t* out, int32_t pixels);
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
typedef void (*VeilRowRoutine)(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill,
                               int32_t first, int32_t step);
void veilRow(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first, int32_t step);
VeilRowRoutine veilRowFor(unsigned features);
void veilRowScalar(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                   int32_t step);
void veilRowSse2(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                 int32_t step);
void veilRowAvx2(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                 int32_t step);

#if defined(__aarch64__)
// ARM64: NEON versions, which every ARM64 processor runs; the plain routines above choose them.
void swapStereoRowNeon(const uint8_t* in, uint8_t* out, int32_t pixels);
void foldLuminanceRowNeon(const uint8_t* in, uint8_t* out, int32_t pixels);
void veilRowNeon(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                 int32_t step);
#endif
