// The byte tables Lumafold's vector versions shuffle with, worked out at compile time: a table of
// `Bytes` bytes, aligned to its size, and the R G G B gather each version builds its own from.
#pragma once

#include <stdint.h>

template <int Bytes>
struct ByteTableOf {
    alignas(Bytes) uint8_t b[Bytes];
};

// From byte `at` of the table on: R G G B of the `pixels` pixels that start at byte `first` of
// the shuffle's source: green twice, so that a weight pair per byte pair adds up 77R + 150G + 28B.
template <int Bytes>
constexpr void putRggb(ByteTableOf<Bytes>& t, int at, int first, int pixels) {
    for (int q = 0; q < pixels; ++q) {
        const int r = first + 3 * q;
        t.b[at + 4 * q] = static_cast<uint8_t>(r);
        t.b[at + 4 * q + 1] = static_cast<uint8_t>(r + 1);
        t.b[at + 4 * q + 2] = static_cast<uint8_t>(r + 1);
        t.b[at + 4 * q + 3] = static_cast<uint8_t>(r + 2);
    }
}
