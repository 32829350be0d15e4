/*
 * Serves the buffer and handle callbacks a module calls and counts, in one shared ledger, what is
 * live and what is locked. An allocation takes two guarded blocks, a small record and the data, so
 * an overrun of the data meets its own no-access page. The record's address is what the module
 * gets as its id or handle, and later calls check the mark in the record before using the rest.
 * Misuse is noted in the ledger, where a run can look for it afterwards.
 */
#include "host_suites.h"

#include <string.h>

#include "guarded_blocks.h"

SuiteLedger suiteLedger;

namespace {

const uint32 kBufferMark = 0x42554646;  // "BUFF"
const uint32 kHandleMark = 0x48414E44;  // "HAND"

struct BufferBlock {
    uint32 mark;
    int32 size;
    int32 locks;
    char* data;
};

// A handle points at its master pointer, the first word of its block.
struct HandleBlock {
    char* master;
    uint32 mark;
    int32 size;
    int32 locks;
};

// Keeps the first problem, since later ones may only follow from it. The text is not copied, so it
// must outlive the ledger's use of it.
void misuse(const char* what) {
    if (!suiteLedger.problem) suiteLedger.problem = what;
}

BufferBlock* bufferOf(BufferID id) {
    BufferBlock* b = reinterpret_cast<BufferBlock*>(id);
    if (!b || b->mark != kBufferMark) {
        misuse("the module used a buffer id the host never gave out, or one already freed");
        return nullptr;
    }
    return b;
}

HandleBlock* handleOf(Handle h) {
    HandleBlock* b = reinterpret_cast<HandleBlock*>(h);
    if (!b || b->mark != kHandleMark) {
        misuse("the module used a handle the host never gave out, or one already disposed of");
        return nullptr;
    }
    return b;
}

int16 VW_CDECL allocateBuffer(int32 size, BufferID* id) {
    *id = nullptr;
    // Counted before any refusal, so failed calls count too: with failBuffersFrom at 4, calls 1 to
    // 3 go on and the fourth and all later ones fail.
    ++suiteLedger.bufferAllocations;
    if (suiteLedger.failBuffersFrom && suiteLedger.bufferAllocations >= suiteLedger.failBuffersFrom)
        return memFullErr;
    if (size < 0) return memFullErr;
    BufferBlock* b = static_cast<BufferBlock*>(guardedAlloc(sizeof(BufferBlock)));
    char* data = static_cast<char*>(guardedAlloc(static_cast<size_t>(size)));
    // Either block may be the one that is missing; guardedFree ignores null, so both can be
    // passed.
    if (!b || !data) {
        guardedFree(b);
        guardedFree(data);
        return memFullErr;
    }
    *b = {kBufferMark, size, 0, data};
    ++suiteLedger.liveBuffers;
    *id = reinterpret_cast<BufferID>(b);
    return noErr;
}

char* VW_CDECL lockBuffer(BufferID id, Boolean) {
    BufferBlock* b = bufferOf(id);
    if (!b) return nullptr;
    // lockedBuffers counts buffers, not locks: two locks raise it once, and it falls only at the
    // second unlock.
    if (b->locks++ == 0) ++suiteLedger.lockedBuffers;
    return b->data;
}

void VW_CDECL unlockBuffer(BufferID id) {
    BufferBlock* b = bufferOf(id);
    if (!b) return;
    if (b->locks == 0) return misuse("the module unlocked a buffer it had not locked");
    if (--b->locks == 0) --suiteLedger.lockedBuffers;
}

void VW_CDECL freeBuffer(BufferID id) {
    BufferBlock* b = bufferOf(id);
    if (!b) return;
    // However many locks are still held, the buffer was counted once, so it is taken off once.
    if (b->locks) --suiteLedger.lockedBuffers;
    --suiteLedger.liveBuffers;
    guardedFree(b->data);
    b->mark = 0;
    guardedFree(b);
}

int32 VW_CDECL bufferSpace() { return 64 << 20; }

Handle VW_CDECL newHandle(int32 size) {
    if (size < 0) return nullptr;
    HandleBlock* b = static_cast<HandleBlock*>(guardedAlloc(sizeof(HandleBlock)));
    char* data = static_cast<char*>(guardedAlloc(static_cast<size_t>(size)));
    if (!b || !data) {
        guardedFree(b);
        guardedFree(data);
        return nullptr;
    }
    *b = {data, kHandleMark, size, 0};
    ++suiteLedger.liveHandles;
    return reinterpret_cast<Handle>(b);
}

void VW_CDECL disposeHandle(Handle h) {
    HandleBlock* b = handleOf(h);
    if (!b) return;
    if (b->locks) --suiteLedger.lockedHandles;
    --suiteLedger.liveHandles;
    guardedFree(b->master);
    b->mark = 0;
    guardedFree(b);
}

int32 VW_CDECL handleSize(Handle h) {
    HandleBlock* b = handleOf(h);
    return b ? b->size : 0;
}

// Moves the data to a new block and leaves the handle itself unchanged. Growing from 10 to 16
// bytes copies 10 and leaves 6 zero. On failure the old data and size stay as they were.
int16 VW_CDECL setHandleSize(Handle h, int32 size) {
    HandleBlock* b = handleOf(h);
    if (!b || size < 0) return memFullErr;
    if (b->locks) return memFullErr;  // a locked handle cannot move
    char* data = static_cast<char*>(guardedAlloc(static_cast<size_t>(size)));
    if (!data) return memFullErr;
    memcpy(data, b->master, static_cast<size_t>(size < b->size ? size : b->size));
    guardedFree(b->master);
    b->master = data;
    b->size = size;
    return noErr;
}

char* VW_CDECL lockHandle(Handle h, Boolean) {
    HandleBlock* b = handleOf(h);
    if (!b) return nullptr;
    if (b->locks++ == 0) ++suiteLedger.lockedHandles;
    return b->master;
}

void VW_CDECL unlockHandle(Handle h) {
    HandleBlock* b = handleOf(h);
    if (!b) return;
    if (b->locks == 0) return misuse("the module unlocked a handle it had not locked");
    if (--b->locks == 0) --suiteLedger.lockedHandles;
}

BufferProcs bufferProcs = {kBufferProcsVersion, 5,           allocateBuffer, lockBuffer, unlockBuffer,
                           freeBuffer,          bufferSpace, nullptr,        nullptr,    nullptr};
HandleProcs handleProcs = {kHandleProcsVersion, 8,          newHandle,    disposeHandle, handleSize,
                           setHandleSize,       lockHandle, unlockHandle, nullptr,       nullptr};

}  // namespace

BufferProcs* hostBufferProcs() { return &bufferProcs; }
HandleProcs* hostHandleProcs() { return &handleProcs; }
// Goes through the module's own callback, so the ledger's counts fall in the same way.
void disposeHostHandle(Handle h) { disposeHandle(h); }
