// The shared filter framework: the module's records and the routines every deliverable runs.
#pragma once

#include "host_api.h"
#include "kernel_hook.h"
#include "state_records.h"

// ---- host memory services -------------------------------------------------------------------

Boolean bufferSuiteUsable(const BufferProcs* bufferProcs);
Boolean handleSuiteUsable(const HandleProcs* handleProcs);

int16 allocateBuffer(BufferProcs* bufferProcs, int32 size, BufferID* id);
void* lockBuffer(BufferProcs* bufferProcs, BufferID id, Boolean moveHigh);
void unlockBuffer(BufferProcs* bufferProcs, BufferID id);
void freeBuffer(BufferProcs* bufferProcs, BufferID id);
// Which source served a working buffer. A host may number its buffers from 0, so the id alone
// cannot tell a host buffer from Windows memory.
enum BufferSource : uint8_t { kNoBuffer = 0, kHostBuffer = 1, kWindowsMemory = 2 };

void* acquireBuffer(int32 size, BufferID* idSlot, uint8_t* sourceSlot, BufferProcs* bufferProcs);
void releaseBuffer(void** addressSlot, BufferID* idSlot, uint8_t* sourceSlot, BufferProcs* bufferProcs);

Handle newHandle(HandleProcs* handleProcs, int32 size);
void disposeHandle(HandleProcs* handleProcs, Handle handle);
void* lockHandle(HandleProcs* handleProcs, Handle handle, Boolean moveHigh);
void unlockHandle(HandleProcs* handleProcs, Handle handle);

// A handle made from Windows memory: master block of two words, data address and tag.
struct FallbackHandle {
    void* data;
    uint32 tag;
};
const uint32 kFallbackHandleTag = 0x464F544F;  // "FOTO"
static_assert(offsetof(FallbackHandle, data) == 0, "a holder reads the data through word 0");
static_assert(sizeof(void*) != 4 || sizeof(FallbackHandle) == 8, "two 32-bit words on Win32");

Handle newFallbackHandle(int32 size);
void disposeFallbackHandle(Handle handle);
void* osAlloc(int32 size);
void osFree(void* address);

// ---- state records ------------------------------------------------------------------------------

// ---- entry ------------------------------------------------------------------------------------

typedef void (*GlobalsInitializer)(FilterGlobals* globals);

FilterGlobals* acquireGlobals(int16* result, FilterRecord* filterRecord, HandleProcs* handleProcs, int32 size,
                              intptr_t* data, GlobalsInitializer initialize);
void releaseGlobals(FilterGlobals* globals, intptr_t* data);
void ensureParameters(FilterGlobals* globals);

// The instance handle Windows gave the module; the About box loads its template from it.
extern void* moduleInstance;

// ---- scratch set -------------------------------------------------------------------------------

void planScratch(FilterGlobals* globals);
Boolean acquireScratchSet(FilterGlobals* globals);
void releaseScratchSet(FilterGlobals* globals);
void resetScratchSlots(FilterGlobals* globals);
Boolean scratchSetHeld(const FilterGlobals* globals);

// ---- row driver --------------------------------------------------------------------------------

typedef void (*SelectorHandler)(FilterGlobals* globals);
extern const SelectorHandler selectorHandlers[5];

void onParameters(FilterGlobals* globals);
void onPrepare(FilterGlobals* globals);
void onStart(FilterGlobals* globals);
void onContinue(FilterGlobals* globals);
void onFinish(FilterGlobals* globals);

void measureArea(FilterGlobals* globals, const Rect& rect);
void resetRowCursor(FilterGlobals* globals);
void requestRow(FilterGlobals* globals);
void clearRequests(FilterGlobals* globals);
// One row step. `rowDelivered` is false for the extra step after a failed advanceState, when
// what the buffers hold is undefined: that step reports and advances but filters nothing.
void stepRow(FilterGlobals* globals, Boolean rowDelivered);
void reportProgress(FilterGlobals* globals, int32 done, int32 total);
Boolean pollAbort(FilterGlobals* globals);
void beginRun(FilterGlobals* globals);

// ---- About box ----------------------------------------------------------------------------------

// Shows the box and returns once it is closed; false when it could not be shown at all.
bool onAbout();
