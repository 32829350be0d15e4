// The shared filter framework: the module's records and the routines every deliverable runs.
#pragma once

#include "host_api.h"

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
void releaseBuffer(void** addressSlot, BufferID* idSlot, uint8_t* sourceSlot,
                   BufferProcs* bufferProcs);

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

// ---- numbers a host can observe (docs/host-contract.md says why each is what it is) -----------

const int kScratchBufferCount = 11;
const int kTableBlockBuffer = 8;  // zero-based index of the ninth buffer
// abortProc is asked on every eighth row step: the poll count runs modulo this mask + 1.
const int32 kAbortPollMask = 7;
// Progress totals one more than the area's rows, so no report ever says the run is complete.
const int32 kProgressExtraSteps = 1;
// The mask window reaches this many rows above the current row, and this many minus one below.
const int32 kMaskRowsAbove = 2;
const int32 kMaskRowsBelow = 1;
// The scratch basis: twice the longer side plus kBasisMargin, at least 3 bytes a column plus
// kBasisFloor; the first buffer holds four bases, and bufferSpace adds kBufferSpaceExtra for
// the ten small buffers and the hosts' own bookkeeping.
const int32 kBasisMargin = 4;
const int32 kBasisFloor = 2184;
const int32 kFirstBufferBases = 4;
const int32 kBufferSpaceExtra = 1128;

// The ninth scratch buffer. Only abortPollCount is used; the rest pads it to a round size.
struct TableBlock {
    int32 abortPollCount;
    int32 reserved[3];
};

// One working buffer: locked address and host id; which source served it is kept apart, in
// FilterGlobals scratchSources.
struct ScratchSlot {
    void* address;
    BufferID id;
};

struct FilterGlobals {
    int16* result;
    FilterRecord* filterRecord;
    TableBlock* tableBlock;  // address word of the ninth slot
    int32 lastColumn;
    int32 progressTotal;
    int32 progressDone;
    int32 row;
    Boolean moreRows;
    Rect savedFilterRect;
    int32 scratchSizes[kScratchBufferCount - 1];  // every buffer but the TableBlock
    int32 areaWidth;
    int32 areaHeight;
    // The basis the scratch plan was made from; read by nothing, kept so the record shows it.
    int32 scratchBasis;
    // The id word of every slot; the address words of all but the ninth.
    ScratchSlot scratchSlots[kScratchBufferCount - 1];
    BufferID tableBlockId;
    // Rows the mask window is moved up by. Nothing sets it: 0 in every record we make (a new
    // record is cleared), which gives the window of two rows above to one below.
    int32 maskWindowOffset;
    uint8_t scratchSources[kScratchBufferCount];  // a BufferSource for each slot, in buffer order
};

// The record the host keeps for us between runs. optionsRequested is 1 from Parameters until
// the next Start: the filters have no options, but a host that looks can see it was asked.
struct FilterParameters {
    uint32 optionsRequested;
};

// The record behind a handle, read through its master pointer; null when the handle has none.
inline FilterParameters* parametersRecord(Handle parameters) {
    return parameters ? reinterpret_cast<FilterParameters*>(*parameters) : nullptr;
}

// ---- entry ------------------------------------------------------------------------------------

typedef void (*GlobalsInitializer)(FilterGlobals* globals);

FilterGlobals* acquireGlobals(int16* result, FilterRecord* filterRecord, HandleProcs* handleProcs,
                              int32 size, intptr_t* data, GlobalsInitializer initialize);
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

// The deliverable's kernel: transforms the one delivered row in outData.
void filterRow(FilterGlobals* globals);

// ---- About box ----------------------------------------------------------------------------------

void onAbout();
