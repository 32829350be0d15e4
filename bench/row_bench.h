// Throughput of each kernel's row routine against memcpy of the same bytes.
#pragma once

namespace bench {

// Only the cases whose name holds `match` (all when it is empty).
void runRowBenchmarks(const char* match);

}  // namespace bench
