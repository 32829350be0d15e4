#include "guarded_blocks.h"

#include <windows.h>

namespace {

const size_t kPage = 4096;

struct Block {
    void* user;
    void* base;
    size_t bytes;
};

// Few blocks are alive at once (a run's scratch set, two rows, two handles), so a small table
// keeps where each one's reservation starts.
Block blocks[128];

// The slot that holds `user`; for null, a free one.
Block* slotHolding(const void* user) {
    for (size_t i = 0; i < sizeof blocks / sizeof blocks[0]; ++i)
        if (blocks[i].user == user) return &blocks[i];
    return nullptr;
}

}  // namespace

void* guardedAlloc(size_t bytes) {
    Block* slot = slotHolding(nullptr);
    if (!slot) return nullptr;
    const size_t pages = (bytes + kPage - 1) / kPage + 1;
    char* base = static_cast<char*>(VirtualAlloc(nullptr, pages * kPage, MEM_RESERVE, PAGE_NOACCESS));
    if (!base) return nullptr;
    if (pages > 1 && !VirtualAlloc(base, (pages - 1) * kPage, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    // A block of no bytes still gets an address of its own, at the guard page.
    *slot = {base + (pages - 1) * kPage - bytes, base, bytes};
    return slot->user;
}

void guardedFree(void* user) {
    Block* b = user ? slotHolding(user) : nullptr;
    if (!b) return;
    VirtualFree(b->base, 0, MEM_RELEASE);
    *b = {};
}

void guardedReadOnly(void* user) {
    const Block* b = user ? slotHolding(user) : nullptr;
    if (!b || b->bytes == 0) return;
    DWORD old = 0;
    char* first = static_cast<char*>(b->user) - (reinterpret_cast<size_t>(b->user) % kPage);
    VirtualProtect(first, static_cast<char*>(b->user) + b->bytes - first, PAGE_READONLY, &old);
}
