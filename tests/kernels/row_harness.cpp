#include "row_harness.h"

#include <windows.h>

#include <string.h>

namespace kernel_tests {

namespace {

const size_t kPage = 4096;
const uint8_t kSlack = 0x5A;

}  // namespace

GuardedRow::GuardedRow(size_t size, Guard guard) : size_(size), guard_(guard) {
    const size_t dataPages = (size + kPage - 1) / kPage;
    reserved_ = (dataPages + 1) * kPage;
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserved_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    if (guard == After) {
        VirtualProtect(base_ + dataPages * kPage, kPage, PAGE_NOACCESS, &old);
        memset(base_, kSlack, dataPages * kPage);
        data_ = base_ + dataPages * kPage - size;
    } else {
        VirtualProtect(base_, kPage, PAGE_NOACCESS, &old);
        memset(base_ + kPage, kSlack, dataPages * kPage);
        data_ = base_ + kPage;
    }
}

GuardedRow::~GuardedRow() { VirtualFree(base_, 0, MEM_RELEASE); }

void GuardedRow::assign(const std::vector<uint8_t>& bytes) {
    if (size_) memcpy(data_, bytes.data(), size_);
}

bool GuardedRow::slackIntact() const {
    const uint8_t* from = guard_ == After ? base_ : data_ + size_;
    const uint8_t* to = guard_ == After ? data_ : base_ + reserved_;
    for (const uint8_t* p = from; p < to; ++p)
        if (*p != kSlack) return false;
    return true;
}

std::vector<int32_t> rowLengths() {
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 110; ++n) lengths.push_back(n);
    for (int32_t n : {127, 128, 129, 640, 1001, 8192}) lengths.push_back(n);
    return lengths;
}

}  // namespace kernel_tests
