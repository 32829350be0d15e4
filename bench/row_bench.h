// Throughput of each kernel's row routine against memcpy of the same bytes.
#pragma once

namespace bench {

// Only the cases whose name holds `match` (all when it is empty).
// With `sse2Copy`, the anchor is the SSE2 copy loop even where the processor has AVX2.
void runRowBenchmarks(const char* match, bool sse2Copy);

}  // namespace bench
