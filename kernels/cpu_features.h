// What the processor offers beyond the plain x86 instruction set (i686 for the 32-bit modules,
// which must run on any x86 processor; SSE2 is part of every x64 processor).
#pragma once

// The vector instruction sets the row routines have versions for, as bits of one word. Each bit
// is set only when the operating system also saves the registers the set uses.
enum ProcessorFeature : unsigned {
    kFeatureSse2 = 1u << 0,
    kFeatureSsse3 = 1u << 1,
    kFeatureAvx2 = 1u << 2,
    kFeatureAvx512Vbmi = 1u << 3,  // AVX-512 foundation, byte and word operations (BW), byte permutes (VBMI)
};

// The features of this processor and system. Read once; the answer never changes.
unsigned processorFeatures();

inline bool processorHasSse2() { return (processorFeatures() & kFeatureSse2) != 0; }
inline bool processorHasSsse3() { return (processorFeatures() & kFeatureSsse3) != 0; }
inline bool processorHasAvx2() { return (processorFeatures() & kFeatureAvx2) != 0; }
inline bool processorHasAvx512Vbmi() { return (processorFeatures() & kFeatureAvx512Vbmi) != 0; }
