// The eleven working buffers a run holds from Start to its end.
#include "framework.h"

namespace {

struct SlotRef {
    void** address;
    BufferID* id;
    uint8_t* source;
};

// The ninth slot keeps its address in the tableBlock field; the others in scratchSlots.
SlotRef slot(FilterGlobals* globals, int index) {
    uint8_t* source = &globals->scratchSources[index];
    if (index == kTableBlockBuffer)
        return {reinterpret_cast<void**>(&globals->tableBlock), &globals->tableBlockId, source};
    const int i = index < kTableBlockBuffer ? index : index - 1;
    return {&globals->scratchSlots[i].address, &globals->scratchSlots[i].id, source};
}

int32 bufferSize(const FilterGlobals* globals, int index) {
    if (index == kTableBlockBuffer) return sizeof(TableBlock);
    return globals->scratchSizes[index < kTableBlockBuffer ? index : index - 1];
}

// Sizes of buffers 2 to 11 but the TableBlock; buffer 1 follows the area.
const int32 kFixedSizes[kScratchBufferCount - 2] = {32, 16, 16, 0x3000, 16, 16, 16, 16, 16};

}  // namespace

void planScratch(FilterGlobals* globals) {
    const int32 w = globals->areaWidth;
    const int32 h = globals->areaHeight;
    int32 s = 2 * ((h > w ? h : w) + kBasisMargin);
    if (s < 3 * w + kBasisFloor) s = 3 * w + kBasisFloor;
    globals->scratchBasis = s;
    globals->scratchSizes[0] = kFirstBufferBases * s;
    for (int i = 0; i < kScratchBufferCount - 2; ++i) globals->scratchSizes[i + 1] = kFixedSizes[i];
    globals->filterRecord->bufferSpace = kFirstBufferBases * s + kBufferSpaceExtra;
}

void resetScratchSlots(FilterGlobals* globals) {
    for (int i = 0; i < kScratchBufferCount; ++i) {
        SlotRef s = slot(globals, i);
        *s.address = nullptr;
        *s.id = nullptr;
        *s.source = kNoBuffer;
    }
}

Boolean scratchSetHeld(const FilterGlobals* globals) { return globals->tableBlock != nullptr; }

Boolean acquireScratchSet(FilterGlobals* globals) {
    BufferProcs* procs = globals->filterRecord->bufferProcs;
    resetScratchSlots(globals);
    bool usable = true;
    for (int i = 0; i < kScratchBufferCount; ++i) {
        SlotRef s = slot(globals, i);
        *s.address = acquireBuffer(bufferSize(globals, i), s.id, s.source, procs);
        if (*s.address == nullptr) usable = false;
    }
    if (usable) {
        // The host's memory comes uncleared; every run polls first on its eighth row step.
        globals->tableBlock->abortPollCount = 0;
        return true;
    }
    releaseScratchSet(globals);
    *globals->result = errScratchUnavailable;
    clearRequests(globals);
    return false;
}

void releaseScratchSet(FilterGlobals* globals) {
    BufferProcs* procs = globals->filterRecord->bufferProcs;
    for (int i = 0; i < kScratchBufferCount; ++i) {
        SlotRef s = slot(globals, i);
        releaseBuffer(s.address, s.id, s.source, procs);
    }
}
