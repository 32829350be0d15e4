// A walk up the stack by the system's unwinder, from inside a host callback: it proves that the
// module's unwind data lets Windows pass through the module's frames back to the host's own
// frame that called the module (which is what exceptions and debuggers rely on).
#pragma once

#include <stdint.h>

struct StackWalk {
    bool walked;
    int frames;
    int moduleFrames;     // frames whose code lies in the module
    bool reachedCaller;   // the walk came, after the module's frames, to the host's caller
    uint64_t lastPc;      // where the walk ended
    const char* problem;  // why it stopped short; null when it reached the caller
};

// Walks from the caller of this routine. `moduleBase` to `moduleEnd` is the module's image;
// `caller` the host routine that called the module's entry.
void walkStack(StackWalk& walk, uintptr_t moduleBase, uintptr_t moduleEnd, const void* caller);
