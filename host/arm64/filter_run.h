// One filter run driven as a host does: Parameters (when asked), Prepare, Start, Continue until
// the module leaves every request empty, then Finish. Before each call and within advanceState
// the host writes back the output rows it delivered and delivers the rows now requested, each in
// a block of its own that ends at a no-access page (the input read-only), so a byte written
// outside the delivered row faults at once.
#pragma once

#include "expected_pixels.h"
#include "host_api.h"
#include "picture.h"
#include "stack_walk.h"

struct LoadedModule {
    FilterEntryProc entry;
    uintptr_t base;
    uintptr_t end;
};

struct RunSetup {
    const Picture* before;
    int16 imageMode;
    Layout layout;
    bool suites;            // offer the buffer and handle suites (else the module uses Windows memory)
    bool askParameters;     // send Parameters before Prepare
    int32 cancelAtPoll;     // abortProc answers true from this poll on; 0 for never
    int32 failAdvanceAt;    // this advanceState answers memFullErr; 0 for never
    int32 failBuffersFrom;  // allocateProc fails from this allocation on; 0 for never
    bool walkStack;         // walk the stack from the first progress report
};

struct RunOutcome {
    int16 result;         // the result word after the last call
    bool ended;           // the module left every request empty
    int32 calls;          // Continue calls made
    Picture after;        // the picture as the run left it (freed by freeOutcome)
    const char* problem;  // the first breach of the host contract seen; null when none
    StackWalk walk;
};

// Calls the module's entry with a fresh result word and answers what the module left in it.
int16 callEntry(FilterEntryProc entry, int16 selector, void* record, intptr_t* data);

void runFilter(const LoadedModule& module, const RunSetup& setup, RunOutcome& outcome);
void freeOutcome(RunOutcome& outcome);
