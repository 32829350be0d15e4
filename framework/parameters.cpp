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
    // Many hosts keep no parameters handle from call to call, so a new record says nothing
    // about the run: a set still held stays with its run. Only a record without a run has its
    // slots emptied (a new FilterGlobals starts with them empty anyway).
    if (!scratchSetHeld(globals)) resetScratchSlots(globals);
}
