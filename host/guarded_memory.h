// Memory whose last byte sits right before an inaccessible page, so a write past the end
// faults at once (or, guarded before, whose first byte sits right after one); the slack on the
// other side is filled with a pattern that is checked on release, which catches writes there.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace host {

enum class GuardSide { After, Before };

// Returns null on failure. A size of 0 gives the address of the guard page itself.
uint8_t* guardedAlloc(size_t size, uint8_t fill, GuardSide side = GuardSide::After);
// False when something wrote into the slack beside the block.
bool guardedIntact(const uint8_t* block, size_t size, GuardSide side = GuardSide::After);
// Frees the block; false when its slack was written.
bool guardedFree(uint8_t* block, size_t size, GuardSide side = GuardSide::After);

}  // namespace host
