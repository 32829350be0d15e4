// The host's buffer and handle suites, at the versions the modules accept, with a ledger of
// what the module holds so that a run can be checked to leave nothing behind.
#pragma once

#include "host_api.h"

struct SuiteLedger {
    int liveBuffers;
    int lockedBuffers;  // buffers with more locks than unlocks
    int liveHandles;
    int lockedHandles;
    int bufferAllocations;
    int failBuffersFrom;  // the allocation from which on allocateProc fails; 0 for never
    const char* problem;  // the first misuse seen, null when none
};

extern SuiteLedger suiteLedger;

BufferProcs* hostBufferProcs();
HandleProcs* hostHandleProcs();
// The host's own disposal of a handle it keeps for the module (the data word, parameters).
void disposeHostHandle(Handle h);
