// A row's bytes against an inaccessible page, on Linux: right after the last byte (as hosts
// deliver rows) or right before the first, so reading or writing one byte beyond the row faults.
// The slack on the other side is checked, which catches writes there too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace neon_tests {

class GuardedRow {
public:
    enum Guard { After, Before };
    GuardedRow(size_t size, Guard guard);
    ~GuardedRow();
    GuardedRow(const GuardedRow&) = delete;
    GuardedRow& operator=(const GuardedRow&) = delete;

    uint8_t* data() { return data_; }
    void assign(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }
    bool slackIntact() const;

private:
    size_t size_;
    Guard guard_;
    uint8_t* base_ = nullptr;
    size_t reserved_ = 0;
    uint8_t* data_ = nullptr;
};

}  // namespace neon_tests
