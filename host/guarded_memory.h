// Memory whose last byte sits right before an inaccessible page, so a write past the end
// faults at once; the slack before the start is filled with a pattern that is checked on
// release, which catches writes before it.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace host {

// Returns null on failure. A size of 0 gives the address of the guard page itself.
uint8_t* guardedAlloc(size_t size, uint8_t fill);
// False when something wrote into the slack before the block.
bool guardedIntact(const uint8_t* block, size_t size);
// Frees the block; false when its slack was written.
bool guardedFree(uint8_t* block, size_t size);

}  // namespace host
