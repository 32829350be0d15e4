// Throughput of each kernel's row routine against memcpy of the same bytes.
#pragma once

namespace bench {

void runRowBenchmarks();

}  // namespace bench
