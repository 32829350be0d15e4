// The FilterParameters record the host keeps for the module between runs.
#include "framework.h"

void ensureParameters(FilterGlobals* globals) {
    FilterRecord* record = globals->filterRecord;
    if (record->parameters != nullptr) return;
    record->parameters = newHandle(record->handleProcs, sizeof(FilterParameters));
    if (record->parameters == nullptr) {
        *globals->result = memFullErr;
        return;
    }
    // A fresh parameters record marks a fresh start; a set still held by a run the host
    // abandoned goes back before the slots are forgotten.
    releaseScratchSet(globals);
    resetScratchSlots(globals);
}
