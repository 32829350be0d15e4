// What the processor offers beyond SSE2, which every machine we serve has.
#pragma once

// True when both the processor and the operating system support AVX2 (the system must save
// the 256-bit registers on a task switch). Read once; the answer never changes.
bool processorHasAvx2();

// True when AVX-512 with byte and word operations (BW) and byte permutes across the whole
// register (VBMI) can be used, the system saving the 512-bit registers and mask registers.
bool processorHasAvx512Vbmi();
