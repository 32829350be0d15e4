// How a host drives a filter. Real hosts differ in what they call and when, what they keep
// between calls and runs, which suites they offer and what they put in the record; a profile
// names one such way, and our host plays whichever it is given.
#pragma once

#include <string>
#include <vector>

#include "host_api.h"

namespace host {

// When the host sends Parameters before a run.
enum class ParametersCall { Always, WhenNoneKept, Never };

// What keeps the host calling Continue.
enum class LoopWhile {
    AnyRequestNonEmpty,  // in, out or mask
    AnyRightNonZero,     // inRect.right, outRect.right, or maskRect.right with a mask
    InOrOutNonEmpty,     // the mask does not count
};

// What happens to the `data` word and the `parameters` handle between runs.
enum class KeptBetweenRuns {
    Kept,         // the same objects are handed back
    CopiedBytes,  // same contents, new blocks at new addresses
    Dropped,      // null at the next run
};

// How the host's buffer suite names its buffers.
enum class BufferIds { CountFromOne, CountFromZero };

// What a failing advanceState does to the buffers of the rows already delivered.
enum class FailedAdvance {
    LeaveBuffers,         // as they stand, written back when the call returns
    TakeBuffersAway,      // written back and freed, inData and outData null
    FreeLeavingPointers,  // written back and freed, inData and outData still point at them
};

// What the host does with the picture when a run fails or is cancelled.
enum class OnFailure { KeepsOutput, DiscardsOutput };

struct SuiteShape {
    bool offered = true;
    int16 version = 0;
    int16 count = 0;
    int procsFilled = 8;             // how many of the procs are real, in declared order
    bool garbagePastFilled = false;  // the slots after them hold pointers nobody may call
};

struct HostProfile {
    std::string name = "velloway";
    std::string description = "our own host: every suite, every callback, output at advanceState";
    uint32 hostSig = 0x56574859;  // "VWHY"

    // Calling order.
    ParametersCall parameters = ParametersCall::Always;
    LoopWhile loopWhile = LoopWhile::AnyRequestNonEmpty;
    bool resetsResult = false;            // result word 0 before every call
    bool deliversBeforeContinue = false;  // its own advanceState before every Continue
    bool finishAfterSuccess = true;
    bool finishAfterFailure = false;  // after a failed Continue
    bool finishAfterCancel = false;
    bool advanceAfterFinish = false;
    bool ignoresFinishResult = false;  // a failing Finish does not fail the run
    int32 continueCap = 0;             // 0: none

    // Callbacks.
    bool advanceState = true;
    bool progress = true;
    bool abort = true;
    int16 advanceFailCode = -1;  // what a failing advanceState answers
    FailedAdvance failedAdvance = FailedAdvance::LeaveBuffers;
    OnFailure onFailure = OnFailure::KeepsOutput;

    // What outlives a call and a run.
    KeptBetweenRuns data = KeptBetweenRuns::Kept;
    KeptBetweenRuns parametersKept = KeptBetweenRuns::Kept;
    bool dropsParametersEveryCall = false;
    bool recordRebuiltEveryRun = false;  // a new zero-filled record at every run

    // Suites.
    SuiteShape bufferSuite{true, 2, 8, 8, false};
    SuiteShape handleSuite{true, 1, 8, 8, false};
    BufferIds bufferIds = BufferIds::CountFromOne;
    bool zeroFilledBuffers = false;
    bool zeroFilledHandles = false;
    bool getSizeAnswersZero = false;

    // What the record says.
    bool filterCaseZero = false;        // filterCase 0 whatever the picture
    bool selectionCasesUnused = false;  // a selection keeps the case of the whole picture
    bool outLayerPlanesZero = false;    // the out...Planes fields left 0
    bool inputRateZero = false;         // inputRate and maskRate 0 until the module sets them
    bool background8Bit = false;        // background holds 8-bit values
    bool maxSpaceInKilobytes = false;
    bool areaOneShort = false;            // the filter area one row and one column short
    bool areaAlwaysWholePicture = false;  // a selection only sets haveMask
    bool supportsPadding = true;
    int32 rowPadding = 0;  // bytes after every delivered row
};

// The profiles of the hosts users run filters in, ours first.
const std::vector<HostProfile>& hostProfiles();
// Null when no profile has that name.
const HostProfile* findHostProfile(const std::string& name);

}  // namespace host
