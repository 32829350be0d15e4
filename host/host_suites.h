// The buffer and handle suites our host offers a module: real, guarded allocations, every call
// recorded in the ledger, and every version, count and proc open to a test's choice.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host_api.h"

namespace host {

// A buffer or handle the host made: its size, lock count and memory.
struct HostBlock {
    int32 size;
    int locks;
    uint8_t* memory;
};

class HostSuites {
public:
    HostSuites();
    ~HostSuites();

    // The suites as a module sees them; tests may change any field, null any proc.
    BufferProcs buffer;
    HandleProcs handle;
    void restoreDefaults();

    const std::map<BufferID, HostBlock>& liveBuffers() const { return buffers_; }
    const std::map<Handle, HostBlock>& liveHandles() const { return handles_; }
    bool handleLive(Handle h) const { return handles_.count(h) != 0; }
    int handleLocks(Handle h) const;
    // A handle the host made itself, as a host passes a parameters record back to the module.
    Handle makeHandle(int32 size);
    void disposeAll();  // what the host does when it drops the module's records
    // A new handle with the bytes of `h` (a host copying a record to a new block); null when
    // `h` is not one of ours.
    Handle copyHandle(Handle h);
    void dispose(Handle h);

    // How this host's suites behave (set from its profile).
    int firstBufferId = 1;  // hosts that number their buffers from 0 exist
    bool zeroFillBuffers = false;
    bool zeroFillHandles = false;
    bool getSizeAnswersZero = false;
    // Numbers the ids anew, from firstBufferId.
    void restartBufferIds() { nextBuffer_ = firstBufferId; }
    // A proc slot past the ones a host fills in: calling it is recorded as misuse.
    static void VW_CDECL unfilledProc();

    // Faults the host saw: a bad id or handle given back, a free of a locked buffer, a write
    // before a block.
    std::vector<std::string> misuse;

private:
    std::map<BufferID, HostBlock> buffers_;
    std::map<Handle, HostBlock> handles_;
    int nextBuffer_ = 1;

    friend struct SuiteCallbacks;
};

// The one set of suites whose callbacks are live.
HostSuites& suites();

}  // namespace host
