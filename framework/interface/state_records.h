// The module's state records: FilterGlobals, kept in a host handle in the data word, and
// FilterParameters, kept by the host in its parameters handle. The kernels read these and the
// host's FilterRecord; the routines that work on them are the framework's own (framework.h).
#pragma once

#include <stdint.h>

#include "host_api.h"

// ---- numbers a host can observe (docs/host-contract.md says why each is what it is) -----------

const int kScratchBufferCount = 11;
const int kTableBlockBuffer = 8;  // zero-based index of the ninth buffer
// abortProc is asked on every eighth row step: the poll count runs modulo this mask + 1.
const int32 kAbortPollMask = 7;
// Progress totals one more than the area's rows, so no report ever says the run is complete.
const int32 kProgressExtraSteps = 1;
// The mask window reaches this many rows above the current row, and this many below.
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
