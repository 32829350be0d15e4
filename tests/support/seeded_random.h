// Seeded numbers for tests (xorshift32): small, and the same on every machine and every run.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace testing_support {

class SeededRandom {
public:
    // Shifts and exclusive-ors turn zero into zero for ever, so seed 0 becomes 1 and gives the
    // same sequence as seed 1.
    explicit SeededRandom(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }
    // Gives 0 to n - 1; n must be positive, as a remainder by zero is undefined.
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % uint32_t(n)); }
    // Both ends are included: range(3, 7) takes a remainder by 5, 0 to 4, and adds 3.
    int range(int lo, int hi) { return lo + static_cast<int>(next() % uint32_t(hi - lo + 1)); }
    bool chance(int percent) { return range(0, 99) < percent; }
    template <typename T, size_t N>
    T pick(const T (&values)[N]) {
        return values[next() % N];
    }
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> v(n);
        for (uint8_t& b : v) b = byte();
        return v;
    }

private:
    uint32_t state_;
};

}  // namespace testing_support
