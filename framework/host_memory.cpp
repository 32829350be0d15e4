// Memory through the host's suites, with Windows global memory as the fallback.
// Every release goes back to whoever supplied the block.
#include <windows.h>

#include "framework.h"

// Requires an exact version match and five non-null procs. The count is compared unsigned, so a
// stored -1 reads as 65535 and passes; the null tests then decide.
Boolean bufferSuiteUsable(const BufferProcs* procs) {
    return procs != nullptr && procs->bufferProcsVersion == kBufferProcsVersion &&
           static_cast<uint16>(procs->numBufferProcs) >= kMinBufferProcs && procs->allocateProc &&
           procs->lockProc && procs->unlockProc && procs->freeProc && procs->spaceProc;
}

Boolean handleSuiteUsable(const HandleProcs* procs) {
    // A count of seven does not make a null lockProc or unlockProc callable.
    return procs != nullptr && procs->handleProcsVersion == kHandleProcsVersion &&
           static_cast<uint16>(procs->numHandleProcs) >= kMinHandleProcs && procs->newProc &&
           procs->disposeProc && procs->getSizeProc && procs->setSizeProc && procs->lockProc &&
           procs->unlockProc;
}

int16 allocateBuffer(BufferProcs* procs, int32 size, BufferID* id) {
    *id = nullptr;
    // An unusable suite is reported as a failed allocation, so acquireBuffer goes on to Windows
    // memory just as when the host refuses.
    if (!bufferSuiteUsable(procs)) return memFullErr;
    return procs->allocateProc(size, id);
}

void* lockBuffer(BufferProcs* procs, BufferID id, Boolean moveHigh) {
    return bufferSuiteUsable(procs) ? procs->lockProc(id, moveHigh) : nullptr;
}

void unlockBuffer(BufferProcs* procs, BufferID id) {
    if (bufferSuiteUsable(procs)) procs->unlockProc(id);
}

void freeBuffer(BufferProcs* procs, BufferID id) {
    if (bufferSuiteUsable(procs)) procs->freeProc(id);
}

// Ends in one of three states: a locked host buffer with its id, Windows memory with a null id, or
// a null address marked kNoBuffer. releaseBuffer reads these slots to find the way back.
void* acquireBuffer(int32 size, BufferID* idSlot, uint8_t* sourceSlot, BufferProcs* procs) {
    if (allocateBuffer(procs, size, idSlot) == noErr) {
        void* address = lockBuffer(procs, *idSlot, true);
        if (address) {
            *sourceSlot = kHostBuffer;
            return address;
        }
        // Allocated but not lockable: give it back now, or nothing ever will.
        freeBuffer(procs, *idSlot);
    }
    *idSlot = nullptr;
    void* address = osAlloc(size);
    *sourceSlot = address ? kWindowsMemory : kNoBuffer;
    return address;
}

void releaseBuffer(void** addressSlot, BufferID* idSlot, uint8_t* sourceSlot, BufferProcs* procs) {
    // A null address marks an empty slot, so releasing twice does nothing the second time.
    if (addressSlot == nullptr || *addressSlot == nullptr) return;
    if (*sourceSlot == kHostBuffer) {
        unlockBuffer(procs, *idSlot);
        freeBuffer(procs, *idSlot);
    } else {
        osFree(*addressSlot);
    }
    *idSlot = nullptr;
    *addressSlot = nullptr;
    *sourceSlot = kNoBuffer;
}

// The suite test picks the supplier here and again at each lock, unlock and dispose. It must give
// the same answer throughout a handle's life, because the handle itself is not examined.
Handle newHandle(HandleProcs* procs, int32 size) {
    return handleSuiteUsable(procs) ? procs->newProc(size) : newFallbackHandle(size);
}

void disposeHandle(HandleProcs* procs, Handle handle) {
    if (handleSuiteUsable(procs))
        procs->disposeProc(handle);
    else
        disposeFallbackHandle(handle);
}

// A fallback handle's data block is locked for its whole life, so locking it only has to
// reach it through word 0 and unlocking has nothing to undo.
void* lockHandle(HandleProcs* procs, Handle handle, Boolean moveHigh) {
    if (handleSuiteUsable(procs)) return procs->lockProc(handle, moveHigh);
    return handle ? reinterpret_cast<FallbackHandle*>(handle)->data : nullptr;
}

void unlockHandle(HandleProcs* procs, Handle handle) {
    if (handleSuiteUsable(procs)) procs->unlockProc(handle);
}

// Makes two blocks, master and data. If the second fails the first is freed, so a null return
// leaves nothing allocated.
Handle newFallbackHandle(int32 size) {
    FallbackHandle* master = static_cast<FallbackHandle*>(osAlloc(sizeof(FallbackHandle)));
    if (master == nullptr) return nullptr;
    master->data = osAlloc(size);
    if (master->data == nullptr) {
        osFree(master);
        return nullptr;
    }
    master->tag = kFallbackHandleTag;
    return reinterpret_cast<Handle>(master);
}

void disposeFallbackHandle(Handle handle) {
    if (handle == nullptr) return;
    FallbackHandle* master = reinterpret_cast<FallbackHandle*>(handle);
    // The data address lives in the master block, so it has to be used before that block goes.
    if (master->data) osFree(master->data);
    osFree(master);
}

void* osAlloc(int32 size) {
    // A movable block's handle differs from its address, so it must be locked to be used. A size
    // of 0 yields a discarded block that cannot be locked, so the caller gets null.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
    if (block == nullptr) return nullptr;
    void* address = GlobalLock(block);
    if (address == nullptr) GlobalFree(block);
    return address;
}

void osFree(void* address) {
    // Takes the address osAlloc returned, looks up its block, and drops the single lock before
    // freeing.
    HGLOBAL block = GlobalHandle(address);
    GlobalUnlock(block);
    GlobalFree(block);
}
