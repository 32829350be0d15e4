#include "guarded_memory.h"

#include <windows.h>

#include <string.h>

namespace host {

namespace {

const uint8_t kSlackPattern = 0xA5;
const size_t kPage = 4096;

size_t dataPages(size_t size) { return (size + kPage - 1) / kPage; }

}  // namespace

uint8_t* guardedAlloc(size_t size, uint8_t fill) {
    const size_t pages = dataPages(size);
    uint8_t* base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, (pages + 1) * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (base == nullptr) return nullptr;
    DWORD old;
    if (!VirtualProtect(base + pages * kPage, kPage, PAGE_NOACCESS, &old)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    uint8_t* block = base + pages * kPage - size;
    memset(base, kSlackPattern, pages * kPage - size);
    memset(block, fill, size);
    return block;
}

bool guardedIntact(const uint8_t* block, size_t size) {
    static uint8_t pattern[kPage];
    if (pattern[0] != kSlackPattern) memset(pattern, kSlackPattern, sizeof pattern);
    const uint8_t* base = block + size - dataPages(size) * kPage;
    for (const uint8_t* p = base; p < block; p += kPage) {
        const size_t n = static_cast<size_t>(block - p) < kPage ? static_cast<size_t>(block - p) : kPage;
        if (memcmp(p, pattern, n) != 0) return false;
    }
    return true;
}

bool guardedFree(uint8_t* block, size_t size) {
    if (block == nullptr) return true;
    const bool intact = guardedIntact(block, size);
    VirtualFree(block + size - dataPages(size) * kPage, 0, MEM_RELEASE);
    return intact;
}

}  // namespace host
