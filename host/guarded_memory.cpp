/*
 * Each block is laid against one end of its own run of whole pages, with one more page there made
 * inaccessible. Nothing is recorded about it: the checks and the release work out the slack and
 * the page addresses again from the block's address, size and side, so callers must pass the same
 * size and side they allocated with.
 */
#include "guarded_memory.h"

#include <windows.h>

#include <string.h>

namespace host {

namespace {

const uint8_t kSlackPattern = 0xA5;
const size_t kPage = 4096;

size_t dataPages(size_t size) { return (size + kPage - 1) / kPage; }

// The first byte of the pages a block lies in, and of its slack, whose length is slackBytes.
uint8_t* pagesOf(const uint8_t* block, size_t size, GuardSide side) {
    // With 5000 bytes guarded after, two pages hold 8192, so the block starts 3192 bytes in and
    // this steps back to the first page.
    return const_cast<uint8_t*>(side == GuardSide::After ? block + size - dataPages(size) * kPage : block);
}
size_t slackBytes(size_t size) { return dataPages(size) * kPage - size; }
const uint8_t* slackOf(const uint8_t* block, size_t size, GuardSide side) {
    return side == GuardSide::After ? block - slackBytes(size) : block + size;
}

}  // namespace

uint8_t* guardedAlloc(size_t size, uint8_t fill, GuardSide side) {
    const size_t pages = dataPages(size);
    uint8_t* base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, (pages + 1) * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (base == nullptr) return nullptr;
    DWORD old;
    uint8_t* guard = side == GuardSide::After ? base + pages * kPage : base;
    if (!VirtualProtect(guard, kPage, PAGE_NOACCESS, &old)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    uint8_t* block = side == GuardSide::After ? base + pages * kPage - size : base + kPage;
    memset(const_cast<uint8_t*>(slackOf(block, size, side)), kSlackPattern, slackBytes(size));
    memset(block, fill, size);
    return block;
}

bool guardedIntact(const uint8_t* block, size_t size, GuardSide side) {
    static uint8_t pattern[kPage];
    if (pattern[0] != kSlackPattern) memset(pattern, kSlackPattern, sizeof pattern);
    const uint8_t* slack = slackOf(block, size, side);
    // Rounding up to whole pages leaves less than a page of slack, so one pattern page covers it;
    // a size that fills its pages has none to compare.
    for (size_t done = 0, left = slackBytes(size); left > 0;) {
        const size_t n = left < kPage ? left : kPage;
        if (memcmp(slack + done, pattern, n) != 0) return false;
        done += n;
        left -= n;
    }
    return true;
}

bool guardedFree(uint8_t* block, size_t size, GuardSide side) {
    if (block == nullptr) return true;
    const bool intact = guardedIntact(block, size, side);
    uint8_t* pages = pagesOf(block, size, side);
    // MEM_RELEASE takes only the address VirtualAlloc returned, which is the guard page when that
    // comes first.
    VirtualFree(side == GuardSide::After ? pages : pages - kPage, 0, MEM_RELEASE);
    return intact;
}

}  // namespace host
