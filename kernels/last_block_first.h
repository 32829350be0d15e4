// The walk of the x86 vector versions of Lumafold, whatever their vector width: whole blocks from
// pixel 0, and a row that is not whole blocks has its last block done first, from the input as
// delivered, so that no tail is left to narrower code; that block is stored at the end, over
// bytes the loop may have written with the same values. Each block is computed in full before it
// is stored, since in may be out.
//
// Blocks says how, as a small struct of the caller's vector set: its `BlockType`, `kPixels` a
// block, and static functions marked with that set, `compute(Block*, p)` (the block whose input
// starts at p, reading only its own bytes) and `store(q, const Block*)`. The walk itself has no
// target and is always inlined, so that its code is its caller's; it hands blocks by pointer,
// since vectors passed by value to a function of another target change the ABI.
#pragma once

#include <stdint.h>

// Walks a row of `pixels` >= Blocks::kPixels pixels.
template <class Blocks>
__attribute__((always_inline)) static inline void walkLastBlockFirst(const uint8_t* in, uint8_t* out,
                                                                     int32_t pixels) {
    const int32_t n = Blocks::kPixels;
    const bool ragged = pixels % n != 0;
    typename Blocks::BlockType last{}, block;
    if (ragged) Blocks::compute(&last, in + 3 * pixels - 3 * n);
    for (int32_t i = 0; i + n <= pixels; i += n) {
        Blocks::compute(&block, in + 3 * i);
        Blocks::store(out + 3 * i, &block);
    }
    if (ragged) Blocks::store(out + 3 * pixels - 3 * n, &last);
}
