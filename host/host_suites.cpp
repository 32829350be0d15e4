/*
 * Static callbacks stand behind the buffer and handle procs a module is given, and reach the
 * current HostSuites through one file-level pointer, since the procs carry no context argument. A
 * call finds its id or handle in that object's maps, notes misuse where the two do not fit, and
 * writes its arguments and result to the ledger; allocations and locks first ask the ledger
 * whether to fail. Memory is taken from the guarded allocator and returned with the size it was
 * made with. A HostSuites must exist before a callback runs, and the newest one constructed
 * receives the calls.
 */
#include "host_suites.h"

#include <stdint.h>
#include <string.h>

#include "call_ledger.h"
#include "guarded_memory.h"

namespace host {

namespace {

// The callbacks dereference this without a test, so their procs may be called only while a
// HostSuites is alive.
HostSuites* live = nullptr;
// Host memory comes uncleared; this pattern makes any reliance on its contents show.
const uint8_t kUnclearedFill = 0xCD;

intptr_t word(const void* p) { return reinterpret_cast<intptr_t>(p); }

}  // namespace

// A friend of HostSuites, so that these functions can reach its private maps; being static, they
// fit the plain function pointers of the proc records.
struct SuiteCallbacks {
    static int16 VW_CDECL allocate(int32 size, BufferID* id) {
        int16 code = noErr;
        // A negative size is refused without asking the ledger; size 0 goes on to the allocator.
        if (size < 0 || ledger().shouldFail(Op::BufferAllocate)) {
            code = memFullErr;
        } else {
            HostSuites& s = *live;
            uint8_t* memory = guardedAlloc(static_cast<size_t>(size), s.zeroFillBuffers ? 0 : kUnclearedFill);
            if (memory == nullptr) {
                code = memFullErr;
            } else {
                // Ids are counters, not addresses: from nextBuffer_ = 1 the first two buffers are
                // 1 and 2. When numbering starts at 0 the first valid id equals null, so success
                // must be read from the returned code, not the id.
                BufferID made = reinterpret_cast<BufferID>(static_cast<intptr_t>(s.nextBuffer_++));
                s.buffers_[made] = {size, 0, memory};
                *id = made;
            }
        }
        // A failed call leaves the module's variable unset, so *id is read only on success.
        ledger().record(Op::BufferAllocate, size, code == noErr ? word(*id) : 0, code);
        return code;
    }
    static char* VW_CDECL lockBuffer(BufferID id, Boolean moveHigh) {
        HostSuites& s = *live;
        char* out = nullptr;
        auto it = s.buffers_.find(id);
        if (it == s.buffers_.end())
            s.misuse.push_back("lock of an unknown buffer");
        else if (!ledger().shouldFail(Op::BufferLock)) {
            // Locks nest by count and the block never moves, so each lock gives the same address;
            // moveHigh is only recorded.
            it->second.locks += 1;
            out = reinterpret_cast<char*>(it->second.memory);
        }
        ledger().record(Op::BufferLock, word(id), moveHigh, word(out));
        return out;
    }
    static void VW_CDECL unlockBuffer(BufferID id) {
        HostSuites& s = *live;
        auto it = s.buffers_.find(id);
        // An unlock too many is noted and changes nothing, which keeps the count from going below
        // zero.
        if (it == s.buffers_.end() || it->second.locks == 0)
            s.misuse.push_back("unlock of a buffer that is not locked");
        else
            it->second.locks -= 1;
        ledger().record(Op::BufferUnlock, word(id), 0, 0);
    }
    static void VW_CDECL freeBuffer(BufferID id) {
        HostSuites& s = *live;
        auto it = s.buffers_.find(id);
        if (it == s.buffers_.end()) {
            s.misuse.push_back("free of an unknown buffer");
        } else {
            // A locked buffer is noted but still freed, so one call can add two notes if the guard
            // check fails as well.
            if (it->second.locks != 0) s.misuse.push_back("free of a locked buffer");
            if (!guardedFree(it->second.memory, it->second.size))
                s.misuse.push_back("write before a host buffer");
            s.buffers_.erase(it);
        }
        ledger().record(Op::BufferFree, word(id), 0, 0);
    }
    static int32 VW_CDECL space() {
        ledger().record(Op::BufferSpace, 0, 0, 64 << 20);
        return 64 << 20;
    }

    static Handle VW_CDECL newHandle(int32 size) {
        Handle out = nullptr;
        // A negative size, a failure the ledger orders and a failed allocation all end as null,
        // the only error sign this proc has.
        if (size >= 0 && !ledger().shouldFail(Op::HandleNew)) out = live->makeHandle(size);
        ledger().record(Op::HandleNew, size, 0, word(out));
        return out;
    }
    static void VW_CDECL disposeHandle(Handle h) {
        HostSuites& s = *live;
        auto it = s.handles_.find(h);
        if (it == s.handles_.end()) {
            s.misuse.push_back("dispose of an unknown handle");
        } else {
            if (!guardedFree(it->second.memory, it->second.size))
                s.misuse.push_back("write before a handle's data");
            // Only a handle found in the map gets here, so this is the one-element array
            // makeHandle created; a stray pointer is never deleted.
            delete[] reinterpret_cast<char**>(h);
            s.handles_.erase(it);
        }
        ledger().record(Op::HandleDispose, word(h), 0, 0);
    }
    static int32 VW_CDECL getSize(Handle h) {
        HostSuites& s = *live;
        auto it = s.handles_.find(h);
        // The 0 has several meanings: an unknown handle, a host that answers 0 for every handle,
        // or a block that is really empty. An unknown handle is not noted as misuse here.
        const int32 size = it == s.handles_.end() || s.getSizeAnswersZero ? 0 : it->second.size;
        ledger().record(Op::HandleGetSize, word(h), 0, size);
        return size;
    }
    static int16 VW_CDECL setSize(Handle h, int32 size) {
        // Never needed by the modules; refusing keeps the bookkeeping simple.
        ledger().record(Op::HandleSetSize, word(h), size, memFullErr);
        return memFullErr;
    }
    static char* VW_CDECL lockHandle(Handle h, Boolean moveHigh) {
        HostSuites& s = *live;
        char* out = nullptr;
        auto it = s.handles_.find(h);
        if (it == s.handles_.end())
            s.misuse.push_back("lock of an unknown handle");
        else if (!ledger().shouldFail(Op::HandleLock)) {
            it->second.locks += 1;
            // This is the address the master pointer also holds, so the module reaches the same
            // bytes by either way.
            out = reinterpret_cast<char*>(it->second.memory);
        }
        ledger().record(Op::HandleLock, word(h), moveHigh, word(out));
        return out;
    }
    static void VW_CDECL unlockHandle(Handle h) {
        HostSuites& s = *live;
        auto it = s.handles_.find(h);
        if (it == s.handles_.end() || it->second.locks == 0)
            s.misuse.push_back("unlock of a handle that is not locked");
        else
            it->second.locks -= 1;
        ledger().record(Op::HandleUnlock, word(h), 0, 0);
    }
};

HostSuites::HostSuites() {
    live = this;
    restoreDefaults();
}

HostSuites::~HostSuites() {
    disposeAll();
    for (const auto& b : buffers_) guardedFree(b.second.memory, b.second.size);
    // A newer object may have taken over the callbacks, and destroying an older one must not cut
    // them off.
    if (live == this) live = nullptr;
}

// Puts back the procs, versions and counts a test changed; behaviour flags, the id counter, live
// blocks and the misuse list stay as they are.
void HostSuites::restoreDefaults() {
    // What current hosts report: version 2 with eight buffer procs, version 1 with eight handle
    // procs (the procs we have no use for left null).
    buffer = BufferProcs{};
    buffer.bufferProcsVersion = 2;
    buffer.numBufferProcs = 8;
    buffer.allocateProc = SuiteCallbacks::allocate;
    buffer.lockProc = SuiteCallbacks::lockBuffer;
    buffer.unlockProc = SuiteCallbacks::unlockBuffer;
    buffer.freeProc = SuiteCallbacks::freeBuffer;
    buffer.spaceProc = SuiteCallbacks::space;
    handle = HandleProcs{};
    handle.handleProcsVersion = 1;
    handle.numHandleProcs = 8;
    handle.newProc = SuiteCallbacks::newHandle;
    handle.disposeProc = SuiteCallbacks::disposeHandle;
    handle.getSizeProc = SuiteCallbacks::getSize;
    handle.setSizeProc = SuiteCallbacks::setSize;
    handle.lockProc = SuiteCallbacks::lockHandle;
    handle.unlockProc = SuiteCallbacks::unlockHandle;
}

// Gives -1 for an unknown handle, to tell it from a live one with no locks, which gives 0.
int HostSuites::handleLocks(Handle h) const {
    auto it = handles_.find(h);
    return it == handles_.end() ? -1 : it->second.locks;
}

// A handle points to a master pointer, which points to the data; the master's address is the map
// key. Nothing is recorded here, so handles the host makes itself do not look like module calls.
// The size must not be negative, as it is cast to size_t unchecked.
Handle HostSuites::makeHandle(int32 size) {
    uint8_t* memory = guardedAlloc(static_cast<size_t>(size), zeroFillHandles ? 0 : kUnclearedFill);
    if (memory == nullptr) return nullptr;
    char** master = new char*[1];
    master[0] = reinterpret_cast<char*>(memory);
    handles_[master] = {size, 0, memory};
    return master;
}

// Frees handles whatever their lock counts, with no ledger entry or misuse note, since this is the
// host's own act. Buffers are left alone.
void HostSuites::disposeAll() {
    for (const auto& h : handles_) {
        guardedFree(h.second.memory, h.second.size);
        delete[] h.first;
    }
    handles_.clear();
}

// The copy has its own memory and starts with no locks, whatever the count of the source.
Handle HostSuites::copyHandle(Handle h) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return nullptr;
    const HostBlock old = it->second;
    Handle copy = makeHandle(old.size);
    if (copy) memcpy(*copy, old.memory, static_cast<size_t>(old.size));
    return copy;
}

void HostSuites::dispose(Handle h) {
    auto it = handles_.find(h);
    if (it == handles_.end()) return;
    guardedFree(it->second.memory, it->second.size);
    delete[] it->first;
    handles_.erase(it);
}

// Tests the pointer, unlike the other callbacks, so a call with no suites alive does nothing.
void VW_CDECL HostSuites::unfilledProc() {
    if (live) live->misuse.push_back("a call of a proc slot the host left unfilled");
}

HostSuites& suites() { return *live; }

}  // namespace host
