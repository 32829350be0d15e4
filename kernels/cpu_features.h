// What the processor offers beyond SSE2, which every machine we serve has.
#pragma once

// True when both the processor and the operating system support AVX2 (the system must save
// the 256-bit registers on a task switch). Read once; the answer never changes.
bool processorHasAvx2();
