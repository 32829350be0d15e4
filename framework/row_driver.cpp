// The run logic every module shares: one row of the filter area per Continue call.
#include "framework.h"

namespace {

int16 clampToInt16(int32 value) {
    return static_cast<int16>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

void setRect(Rect& rect, int32 top, int32 left, int32 bottom, int32 right) {
    rect.top = clampToInt16(top);
    rect.left = clampToInt16(left);
    rect.bottom = clampToInt16(bottom);
    rect.right = clampToInt16(right);
}

FilterParameters* parameters(FilterGlobals* globals) {
    return parametersRecord(globals->filterRecord->parameters);
}

// Pixels in the row the standing requests name, input and output alike.
int32 deliveredWidth(const FilterRecord* record) {
    const int32 in = static_cast<int32>(record->inRect.right) - record->inRect.left;
    const int32 out = static_cast<int32>(record->outRect.right) - record->outRect.left;
    return in < out ? in : out;
}

// Ends the run: the set goes back and the empty requests tell the host it is over.
void endRun(FilterGlobals* globals) {
    releaseScratchSet(globals);
    clearRequests(globals);
}

}  // namespace

void onParameters(FilterGlobals* globals) {
    ensureParameters(globals);
    if (FilterParameters* p = parameters(globals)) p->optionsRequested = 1;
}

void onPrepare(FilterGlobals* globals) {
    ensureParameters(globals);
    FilterRecord* record = globals->filterRecord;
    globals->savedFilterRect = record->filterRect;
    measureArea(globals, record->filterRect);
    planScratch(globals);
}

void onStart(FilterGlobals* globals) {
    ensureParameters(globals);
    // A host that starts again without ending the last run gets its buffers back first.
    releaseScratchSet(globals);
    if (!acquireScratchSet(globals)) return;
    if (FilterParameters* p = parameters(globals)) p->optionsRequested = 0;
    beginRun(globals);
}

void beginRun(FilterGlobals* globals) {
    FilterRecord* record = globals->filterRecord;
    record->filterRect = globals->savedFilterRect;
    measureArea(globals, record->filterRect);
    resetRowCursor(globals);
    if (globals->areaWidth <= 0 || globals->areaHeight <= 0) {
        // Nothing to filter: the run is over before its first row.
        globals->moreRows = false;
        endRun(globals);
        return;
    }
    requestRow(globals);
    if (record->advanceState) *globals->result = record->advanceState();
    if (*globals->result != noErr) endRun(globals);
}

void onContinue(FilterGlobals* globals) {
    if (!scratchSetHeld(globals)) {
        // No run in progress: there is nothing to step, only requests to withdraw.
        clearRequests(globals);
        return;
    }
    FilterRecord* record = globals->filterRecord;
    // The buffers in hand were delivered for the requests that stand as this call begins, and
    // after a failed advanceState they still are: the kernel covers that width, even when a
    // careless host has moved or measured the area afresh since.
    const int32 lastDeliveredColumn = deliveredWidth(record) - 1;
    // After a failed advanceState the row asked for was not delivered: the extra step reports
    // and advances, but what the buffers hold then (freed, stale or another row) is not ours.
    Boolean rowDelivered = true;
    for (;;) {
        globals->lastColumn = lastDeliveredColumn;
        stepRow(globals, rowDelivered);
        if (*globals->result != noErr) globals->moreRows = false;
        if (*globals->result == noErr) requestRow(globals);
        if (!globals->moreRows) {
            endRun(globals);
            return;
        }
        if (!record->advanceState) return;
        *globals->result = record->advanceState();
        if (*globals->result == noErr) return;
        rowDelivered = false;
    }
}

void onFinish(FilterGlobals* globals) {
    // Runs end in Continue or Start; a set still held here belongs to a run the host abandoned.
    releaseScratchSet(globals);
}

void measureArea(FilterGlobals* globals, const Rect& rect) {
    globals->areaWidth = static_cast<int32>(rect.right) - rect.left;
    globals->areaHeight = static_cast<int32>(rect.bottom) - rect.top;
    globals->lastColumn = globals->areaWidth - 1;
}

void resetRowCursor(FilterGlobals* globals) {
    globals->row = 0;
    globals->moreRows = true;
    globals->progressDone = 0;
    globals->progressTotal = globals->areaHeight + kProgressExtraSteps;
}

void requestRow(FilterGlobals* globals) {
    FilterRecord* record = globals->filterRecord;
    measureArea(globals, record->filterRect);
    const Rect area = record->filterRect;
    if (globals->areaHeight <= 0) {
        // A host emptied the area mid-run: no row is left to ask for, so the run ends here.
        globals->moreRows = false;
        return;
    }
    int32 r = globals->row;
    if (r < 0) r = 0;
    if (r > globals->areaHeight - 1) r = globals->areaHeight - 1;

    const int32 top = area.top + r;
    setRect(record->inRect, top, area.left, top + 1, area.right);
    record->outRect = record->inRect;

    if (record->haveMask) {
        // Worked out in 32 bits so that a window near the int16 limits cannot wrap round.
        int32 maskTop = area.top + r - globals->maskWindowOffset - kMaskRowsAbove;
        int32 maskBottom = area.top + r - globals->maskWindowOffset + kMaskRowsBelow + 1;
        if (maskTop < area.top) maskTop = area.top;
        if (maskBottom > area.bottom) maskBottom = area.bottom;
        if (maskBottom <= maskTop) maskBottom = maskTop + 1;
        setRect(record->maskRect, maskTop, area.left, maskBottom, area.right);
    } else {
        setRect(record->maskRect, area.top, area.left, area.top, area.left);
    }

    record->inLoPlane = record->outLoPlane = 0;
    record->inHiPlane = record->outHiPlane = static_cast<int16>(record->planes - 1);
    record->inputRate = record->maskRate = kFixedOne;
    record->inputPadding = record->outputPadding = record->maskPadding = plugInWantsEdgeReplication;
}

void clearRequests(FilterGlobals* globals) {
    FilterRecord* record = globals->filterRecord;
    const Rect cleared = {0, 0, 0, 0};
    record->inRect = record->outRect = record->maskRect = cleared;
}

void stepRow(FilterGlobals* globals, Boolean rowDelivered) {
    reportProgress(globals, globals->progressDone, globals->progressTotal);
    globals->progressDone += 1;
    const FilterRecord* record = globals->filterRecord;
    if (rowDelivered && record->inData != nullptr && record->outData != nullptr) filterRow(globals);
    // At or past the last row: a host that shrinks the area mid-run still sees the run end.
    if (globals->row >= globals->areaHeight - 1) {
        globals->moreRows = false;
        globals->row = 0;
    } else {
        globals->row += 1;
    }
    if (pollAbort(globals)) *globals->result = userCanceledErr;
}

void reportProgress(FilterGlobals* globals, int32 done, int32 total) {
    ProgressProc progress = globals->filterRecord->progressProc;
    if (progress) progress(done, total);
}

Boolean pollAbort(FilterGlobals* globals) {
    TableBlock* table = globals->tableBlock;
    table->abortPollCount = (table->abortPollCount + 1) & kAbortPollMask;
    if (table->abortPollCount != 0) return false;
    TestAbortProc abort = globals->filterRecord->abortProc;
    return abort ? abort() : false;
}
