/*
 * Keeps a test row in guarded host memory, handing the same size and side to allocation, slack
 * check and release, and lists the row lengths to try.
 */
#include "row_harness.h"

#include <string.h>

#include "guarded_memory.h"

namespace kernel_tests {

namespace {

host::GuardSide sideOf(GuardedRow::Guard guard) {
    return guard == GuardedRow::After ? host::GuardSide::After : host::GuardSide::Before;
}

}  // namespace

GuardedRow::GuardedRow(size_t size, Guard guard)
    : size_(size), guard_(guard), data_(host::guardedAlloc(size, 0, sideOf(guard))) {}

GuardedRow::~GuardedRow() { host::guardedFree(data_, size_, sideOf(guard_)); }

void GuardedRow::assign(const std::vector<uint8_t>& bytes) {
    // Copies size_ bytes whatever the vector's length, so it must hold at least that many; an
    // empty vector's data() may be null, hence the test.
    if (size_) memcpy(data_, bytes.data(), size_);
}

bool GuardedRow::slackIntact() const { return host::guardedIntact(data_, size_, sideOf(guard_)); }

std::vector<int32_t> rowLengths() {
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 110; ++n) lengths.push_back(n);
    // 127 and 129 straddle a multiple of 32; 1001 leaves 9 over after blocks of 16 or 32.
    for (int32_t n : {127, 128, 129, 640, 1001, 8192}) lengths.push_back(n);
    return lengths;
}

}  // namespace kernel_tests
