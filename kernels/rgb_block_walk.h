// The walk the x86 vector versions of the RGB kernels share, whatever their vector width: blocks
// of three vectors (as many pixels as a vector has bytes) from pixel 1, so that a block may read
// two bytes either side of itself, with pixel 0 left to the scalar routine.
//
// Vectors says how, as a small struct of the caller's vector set: its register type `Vector`,
// `kBytes` a vector, and static functions marked with that set, `load(Vector*, p, j)` (vector j,
// 0 to 2, of the block whose bytes start at p) and `store(q, const Vector*)`. The walk itself has
// no target and is always inlined, so that its code is its caller's; it hands vectors by pointer,
// since a vector passed by value to a function of another target changes the ABI. Internal to
// each including file (static), so that no copy of vector code is shared with plain code.
#pragma once

#include <stdint.h>

// Walks a row of `pixels` >= Vectors::kBytes + 2 pixels (a block reads two bytes past its end,
// so it must not hold the row's last bytes) and returns the first pixel no block covered.
template <class Vectors, typename ScalarRow>
__attribute__((always_inline)) static inline int32_t walkRgbBlocks(const uint8_t* in, uint8_t* out,
                                                                   int32_t pixels, ScalarRow scalar) {
    const int32_t w = Vectors::kBytes;
    typename Vectors::Vector a, b, c;
    // Each vector is stored only after the next one is loaded, since their bytes overlap and in
    // may be out; pixel 0 is stored after the first vector is loaded. (A load that overlaps a
    // store just made would also wait for the store to reach the cache.)
    const uint8_t* p = in + 3;
    uint8_t* q = out + 3;
    Vectors::load(&a, p, 0);
    scalar(in, out, 1);
    Vectors::load(&b, p + w, 1);
    Vectors::store(q, &a);
    Vectors::load(&c, p + 2 * w, 2);
    Vectors::store(q + w, &b);
    int32_t i = 1 + w;
    for (; 3 * (i + w) + 2 <= 3 * pixels; i += w) {
        p = in + 3 * i;
        Vectors::load(&a, p, 0);
        Vectors::store(q + 2 * w, &c);
        q = out + 3 * i;
        Vectors::load(&b, p + w, 1);
        Vectors::store(q, &a);
        Vectors::load(&c, p + 2 * w, 2);
        Vectors::store(q + w, &b);
    }
    Vectors::store(q + 2 * w, &c);
    return i;
}
