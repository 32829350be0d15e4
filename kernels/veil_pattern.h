// The veil as a repeating byte pattern, for the vector versions of veilRow.
//
// Clearing pixels first, first + step, ... of a row is, byte by byte, out = (out & keep) | set,
// where keep and set repeat every period = planes * step bytes: keep is 0 on the bytes a chosen
// pixel gets written and 0xFF elsewhere, set holds what is written there and 0 elsewhere. Since
// set is 0 wherever keep is 0xFF, applying the pattern twice to a byte changes nothing more.
#pragma once

#include <string.h>

#include "row_kernels.h"

const int32_t kVeilMaxPeriod = 64;

// One period of keep and set, from the row's first byte on.
struct VeilPeriod {
    int32_t length;
    uint8_t keep[kVeilMaxPeriod];
    uint8_t set[kVeilMaxPeriod];
};

// False when the period is longer than maxLength, the run of pixels is not one per period, or
// the transparency byte lies outside the pixel.
inline bool buildVeilPeriod(VeilPeriod* period, int32_t planes, const VeilFill& fill, int32_t first,
                            int32_t step, int32_t maxLength) {
    if (planes < 1 || step < 1 || step > 2 || first < 0 || first >= step) return false;
    if (planes > maxLength / step || maxLength > kVeilMaxPeriod) return false;
    if (fill.transparent && (fill.transparencyIndex < 0 || fill.transparencyIndex >= planes)) return false;
    period->length = planes * step;
    memset(period->keep, 0xFF, sizeof period->keep);
    memset(period->set, 0, sizeof period->set);
    uint8_t* keep = period->keep + first * planes;
    uint8_t* set = period->set + first * planes;
    if (fill.transparent) {
        keep[fill.transparencyIndex] = 0;
    } else if (planes >= 3) {
        keep[0] = keep[1] = keep[2] = 0;
        set[0] = fill.red;
        set[1] = fill.green;
        set[2] = fill.blue;
    } else {
        keep[0] = 0;
        set[0] = fill.grey;
    }
    return true;
}

// The pattern written out from phase 0 for a period plus 15 bytes, so that the 16 bytes at any
// phase are one unaligned load: for the 16-byte versions, which have no byte shuffle to use.
struct VeilWindow {
    int32_t period;
    uint8_t keep[kVeilMaxPeriod + 15];
    uint8_t set[kVeilMaxPeriod + 15];
};

// False when the row is shorter than one vector or its pattern does not fit: the scalar version
// takes those rows.
inline bool buildVeilWindow(VeilWindow* window, int32_t pixels, int32_t planes, const VeilFill& fill,
                            int32_t first, int32_t step) {
    VeilPeriod period;
    if (pixels <= 0 || pixels * planes < 16 ||
        !buildVeilPeriod(&period, planes, fill, first, step, kVeilMaxPeriod))
        return false;
    window->period = period.length;
    // Copied from the finished period rather than from bytes just written, so no byte waits for
    // the store before it.
    for (int32_t k = 0, phase = 0; k < period.length + 15; ++k) {
        window->keep[k] = period.keep[phase];
        window->set[k] = period.set[phase];
        if (++phase == period.length) phase = 0;
    }
    return true;
}

// The 16-byte vectors that cover a row of at least 16 bytes, each with its phase in the window:
// one every 16 bytes, then, where the row is no multiple of 16, one more that ends with the row.
// The bytes that one covers again stay as they are, since the pattern changes nothing twice.
class VeilVectors {
public:
    VeilVectors(const VeilWindow& window, int32_t bytes)
        : period_(window.period), advance_(16 % window.period), bytes_(bytes) {}
    bool more() const { return offset_ < bytes_; }
    int32_t offset() const { return offset_; }
    int32_t phase() const { return phase_; }
    void next() {
        offset_ += 16;
        phase_ += advance_;
        if (phase_ >= period_) phase_ -= period_;
        if (offset_ < bytes_ && offset_ + 16 > bytes_) {
            offset_ = bytes_ - 16;
            phase_ = offset_ % period_;
        }
    }

private:
    int32_t period_, advance_, bytes_, offset_ = 0, phase_ = 0;
};

// veilRow 16 bytes at a time, for a version whose ApplyAt applies the window's pattern at a phase
// to the 16 bytes at p; rows that do not suit the window go to the scalar version. Always inlined
// into the version, whose instruction set ApplyAt then shares.
template <void (*ApplyAt)(uint8_t* p, const VeilWindow& window, int32_t phase)>
__attribute__((always_inline)) inline void veilRowBy16(uint8_t* out, int32_t pixels, int32_t planes,
                                                       const VeilFill& fill, int32_t first, int32_t step) {
    VeilWindow window;
    if (!buildVeilWindow(&window, pixels, planes, fill, first, step))
        return veilRowScalar(out, pixels, planes, fill, first, step);
    for (VeilVectors v(window, pixels * planes); v.more(); v.next())
        ApplyAt(out + v.offset(), window, v.phase());
}
