// The block walk of the NEON RGB routines: sixteen pixels at a time, split into their three
// channels by the load and interleaved again by the store.
#pragma once

#include <arm_neon.h>

#include "row_kernels.h"

// Applies op (three channel vectors in, three out) to every pixel of the row. A row of 16 pixels
// or more ends with one block that finishes exactly at the row's last byte, overlapping the
// block before it, so nothing outside the row is read or written. That last block is loaded
// before anything is stored: in place, it still sees the row as delivered. Shorter rows go to
// the scalar routine.
template <typename Op>
inline void forEachRgbBlockNeon(const uint8_t* in, uint8_t* out, int32_t pixels, Op op,
                                void (*scalar)(const uint8_t*, uint8_t*, int32_t)) {
    if (pixels < 16) {
        scalar(in, out, pixels);
        return;
    }
    const int32_t last = pixels - 16;
    const uint8x16x3_t tail = vld3q_u8(in + 3 * last);
    for (int32_t i = 0; i < last; i += 16) vst3q_u8(out + 3 * i, op(vld3q_u8(in + 3 * i)));
    vst3q_u8(out + 3 * last, op(tail));
}
