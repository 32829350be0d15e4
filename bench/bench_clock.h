// Timing for the benchmark: a monotonic clock and the best of repeated rounds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

inline double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Keeps the compiler from dropping work whose result nobody reads.
inline void touch(const void* p) { __asm__ volatile("" : : "r"(p) : "memory"); }

}  // namespace bench
