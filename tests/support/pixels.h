// Small pictures for tests: seeded noise, and the Swapeye formula to check a run against.
#pragma once

#include <stdint.h>

#include "filter_host.h"
#include "seeded_random.h"

namespace testing_support {

inline host::Image noise(int32_t w, int32_t h, int32_t planes, uint32_t seed) {
    host::Image img(w, h, planes);
    SeededRandom random(seed);
    for (uint8_t& b : img.pixels) b = random.byte();
    return img;
}

// Red becomes the mean of green and blue, rounded down; green and blue become red.
inline void swapeyePixel(const uint8_t* in, uint8_t* out) {
    const int r = in[0], g = in[1], b = in[2];
    out[0] = static_cast<uint8_t>((g + b) / 2);
    out[1] = static_cast<uint8_t>(r);
    out[2] = static_cast<uint8_t>(r);
}

// True when row y of `after` is `before` with Swapeye applied across columns [left, right).
inline bool rowSwapped(const host::Image& before, const host::Image& after, int32_t y, int32_t left,
                       int32_t right) {
    for (int32_t x = left; x < right; ++x) {
        uint8_t want[3];
        swapeyePixel(before.at(x, y), want);
        const uint8_t* got = after.at(x, y);
        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) return false;
    }
    return true;
}

inline bool rowUnchanged(const host::Image& before, const host::Image& after, int32_t y) {
    for (int32_t x = 0; x < before.width; ++x)
        for (int32_t p = 0; p < before.planes; ++p)
            if (before.at(x, y)[p] != after.at(x, y)[p]) return false;
    return true;
}

}  // namespace testing_support
