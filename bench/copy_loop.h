// The benchmark's anchor: a vectorised copy loop of our own, the rate at which this machine
// moves bytes from one buffer to another with the widest vectors it has.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace bench {

typedef void (*CopyLoop)(const uint8_t* from, uint8_t* to, size_t bytes);

// The copy loop for the widest vectors the processor has; *name says which ("AVX2", "SSE2").
CopyLoop chosenCopyLoop(const char** name);

}  // namespace bench
