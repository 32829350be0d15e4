// The benchmark's anchor: a vectorised copy loop of our own, the rate at which this machine
// moves bytes from one buffer to another with the widest vectors it has.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace bench {

typedef void (*CopyLoop)(const uint8_t* from, uint8_t* to, size_t bytes);

// The copy loop for the widest vectors the processor has, or SSE2's when `sse2` is set (the copy
// rate of a processor without AVX2, near enough); *name says which ("AVX2", "SSE2").
CopyLoop chosenCopyLoop(bool sse2, const char** name);

}  // namespace bench
