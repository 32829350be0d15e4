/*
 * Places a row inside a private anonymous mapping of whole pages plus one page with no access. The
 * constructor fills the usable pages with a known byte and points data_ at the row's edge; assign
 * then copies size_ bytes in, and slackIntact scans what lies outside them.
 */
#include "guarded_row.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace neon_tests {

namespace {

const uint8_t kSlack = 0x5A;

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

GuardedRow::GuardedRow(size_t size, Guard guard) : size_(size), guard_(guard) {
    const size_t page = pageSize();
    const size_t dataPages = (size + page - 1) / page;
    reserved_ = (dataPages + 1) * page;
    void* base = mmap(nullptr, reserved_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) abort();
    base_ = static_cast<uint8_t*>(base);
    if (guard == After) {
        if (mprotect(base_ + dataPages * page, page, PROT_NONE) != 0) abort();
        memset(base_, kSlack, dataPages * page);
        // The row ends where the guard page starts: with 4096-byte pages, 100 bytes begin at
        // offset 3996, so data_ need not be aligned.
        data_ = base_ + dataPages * page - size;
    } else {
        if (mprotect(base_, page, PROT_NONE) != 0) abort();
        memset(base_ + page, kSlack, dataPages * page);
        data_ = base_ + page;
    }
}

GuardedRow::~GuardedRow() { munmap(base_, reserved_); }

void GuardedRow::assign(const std::vector<uint8_t>& bytes) {
    // bytes must hold at least size_ bytes; its own length isn't looked at.
    if (size_) memcpy(data_, bytes.data(), size_);
}

bool GuardedRow::slackIntact() const {
    const uint8_t* from = guard_ == After ? base_ : data_ + size_;
    const uint8_t* to = guard_ == After ? data_ : base_ + reserved_;
    for (const uint8_t* p = from; p < to; ++p)
        if (*p != kSlack) return false;
    return true;
}

}  // namespace neon_tests
