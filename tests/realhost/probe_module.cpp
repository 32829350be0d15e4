// A filter that reports what a host hands it: one line per call, written to the file named by
// VELLOWAY_PROBE_LOG, with the selector, the data word, the record's fields and what the
// host's suites answer. In its plain behaviour it walks the filter area one row at a time (all
// planes, like our modules) and changes nothing. VELLOWAY_PROBE_BEHAVIOUR makes it misbehave on
// purpose, to show what the host does then; misbehaving runs write the inverse of each
// delivered row, so that a host that keeps or discards the output can be told apart.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_api.h"

namespace {

enum class Behaviour {
    Plain,    // rows top to bottom, nothing written
    Advance,  // the same, calling advanceState after each request, as our modules do
    Invert,   // rows top to bottom, each written inverted
    CrashInContinue,
    OutsideRows,   // asks for rows and columns beyond the picture
    NeverEnds,     // keeps its last request standing; stops itself after kNeverEndsCap calls
    EmptyNotZero,  // ends with empty rectangles that are not all zero; stops itself later
    FailContinue,  // returns VELLOWAY_PROBE_CODE from the Continue of row 2
    FailStart,     // returns VELLOWAY_PROBE_CODE from Start
    FailFinish,    // a good run, then VELLOWAY_PROBE_CODE from Finish
    AboutClears,   // About writes noErr to the result word (our modules leave it alone)
};

const int kNeverEndsCap = 300;

Behaviour behaviour() {
    const char* b = getenv("VELLOWAY_PROBE_BEHAVIOUR");
    if (b == nullptr || *b == 0) return Behaviour::Plain;
    static const struct {
        const char* name;
        Behaviour value;
    } kNames[] = {{"advance", Behaviour::Advance},
                  {"invert", Behaviour::Invert},
                  {"crash", Behaviour::CrashInContinue},
                  {"outside", Behaviour::OutsideRows},
                  {"never-ends", Behaviour::NeverEnds},
                  {"empty-not-zero", Behaviour::EmptyNotZero},
                  {"fail-continue", Behaviour::FailContinue},
                  {"fail-start", Behaviour::FailStart},
                  {"fail-finish", Behaviour::FailFinish},
                  {"about-clears", Behaviour::AboutClears}};
    for (const auto& n : kNames)
        if (strcmp(b, n.name) == 0) return n.value;
    return Behaviour::Plain;
}

int16 failureCode() {
    const char* c = getenv("VELLOWAY_PROBE_CODE");
    return c ? int16(atoi(c)) : filterBadParameters;
}

// The probe's own state: statics, which live as long as the host keeps the DLL loaded.
int32 gRunsStarted = 0;
int32 gContinues = 0;
int32 gRow = 0;

FILE* openLog() {
    const char* path = getenv("VELLOWAY_PROBE_LOG");
    return path ? fopen(path, "a") : nullptr;
}

// FNV-1a over bytes: lets the test compare a delivered row with its own copy of the picture.
uint32 hashBytes(const uint8_t* p, size_t n) {
    uint32 h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void putRect(FILE* f, const char* name, const Rect& r) {
    fprintf(f, " %s=%d,%d,%d,%d", name, r.top, r.left, r.bottom, r.right);
}

void putRecord(FILE* f, const FilterRecord* r) {
    fprintf(f, " imageSize=%d,%d planes=%d", r->imageSize.h, r->imageSize.v, r->planes);
    putRect(f, "filterRect", r->filterRect);
    fprintf(f, " background=%u,%u,%u foreground=%u,%u,%u", r->background.red, r->background.green,
            r->background.blue, r->foreground.red, r->foreground.green, r->foreground.blue);
    fprintf(f, " backColor=%u,%u,%u,%u foreColor=%u,%u,%u,%u", r->backColor[0], r->backColor[1],
            r->backColor[2], r->backColor[3], r->foreColor[0], r->foreColor[1], r->foreColor[2],
            r->foreColor[3]);
    fprintf(f, " maxSpace=%ld bufferSpace=%ld", long(r->maxSpace), long(r->bufferSpace));
    putRect(f, "inRect", r->inRect);
    putRect(f, "outRect", r->outRect);
    putRect(f, "maskRect", r->maskRect);
    fprintf(f, " inPlanes=%d,%d outPlanes=%d,%d", r->inLoPlane, r->inHiPlane, r->outLoPlane, r->outHiPlane);
    fprintf(f, " inData=%d outData=%d maskData=%d", r->inData != nullptr, r->outData != nullptr,
            r->maskData != nullptr);
    fprintf(f, " inRowBytes=%ld outRowBytes=%ld maskRowBytes=%ld", long(r->inRowBytes), long(r->outRowBytes),
            long(r->maskRowBytes));
    fprintf(f, " isFloating=%d haveMask=%d autoMask=%d", r->isFloating, r->haveMask, r->autoMask);
    const uint32 sig = r->hostSig;
    fprintf(f, " hostSig=%c%c%c%c imageMode=%d filterCase=%d", char(sig >> 24), char(sig >> 16),
            char(sig >> 8), char(sig), r->imageMode, r->filterCase);
    fprintf(f, " floatCoord=%d,%d wholeSize=%d,%d", r->floatCoord.h, r->floatCoord.v, r->wholeSize.h,
            r->wholeSize.v);
    fprintf(f, " supportsPadding=%d padding=%d,%d,%d inputRate=%ld maskRate=%ld", r->supportsPadding,
            r->inputPadding, r->outputPadding, r->maskPadding, long(r->inputRate), long(r->maskRate));
    fprintf(f, " layerPlanes=%d,%d outTransparencyMask=%d inTransparencyMask=%d nonLayerPlanes=%d,%d",
            r->inLayerPlanes, r->outLayerPlanes, r->outTransparencyMask, r->inTransparencyMask,
            r->inNonLayerPlanes, r->outNonLayerPlanes);
    fprintf(f, " abortProc=%d progressProc=%d advanceState=%d hostProc=%d displayPixels=%d colorServices=%d",
            r->abortProc != nullptr, r->progressProc != nullptr, r->advanceState != nullptr,
            r->hostProc != nullptr, r->displayPixels != nullptr, r->colorServices != nullptr);
    fprintf(f, " platformData=%d resourceProcs=%d processEvent=%d", r->platformData != nullptr,
            r->resourceProcs != nullptr, r->processEvent != nullptr);
    if (r->bufferProcs)
        fprintf(f, " bufferProcs=%d,%d", r->bufferProcs->bufferProcsVersion, r->bufferProcs->numBufferProcs);
    else
        fprintf(f, " bufferProcs=none");
    if (r->handleProcs)
        fprintf(f, " handleProcs=%d,%d", r->handleProcs->handleProcsVersion, r->handleProcs->numHandleProcs);
    else
        fprintf(f, " handleProcs=none");
}

// What the handle suite answers: a new handle's size and contents, and a resize.
void putHandleSuite(FILE* f, FilterRecord* r) {
    HandleProcs* hp = r->handleProcs;
    if (!hp || !hp->newProc || !hp->getSizeProc || !hp->setSizeProc || !hp->lockProc) return;
    Handle h = hp->newProc(100);
    if (!h) {
        fprintf(f, " handleNew=null");
        return;
    }
    const long size = long(hp->getSizeProc(h));
    const int16 resized = hp->setSizeProc(h, 200);
    const long sizeAfter = long(hp->getSizeProc(h));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(hp->lockProc(h, true));
    int zeroed = p != nullptr;
    for (int i = 0; p && i < 100; ++i) zeroed &= p[i] == 0;
    if (hp->unlockProc) hp->unlockProc(h);
    if (hp->disposeProc) hp->disposeProc(h);
    fprintf(f, " handleSize=%ld handleSetSize=%d handleSizeAfter=%ld handleLocked=%d handleZeroed=%d", size,
            resized, sizeAfter, p != nullptr, zeroed);
}

// What the buffer suite answers: an allocation, its lock and contents, and the free space.
void putBufferSuite(FILE* f, FilterRecord* r) {
    BufferProcs* bp = r->bufferProcs;
    if (!bp || !bp->allocateProc || !bp->lockProc || !bp->spaceProc) return;
    fprintf(f, " bufferSpaceProc=%ld", long(bp->spaceProc()));
    BufferID id = nullptr;
    const int16 allocated = bp->allocateProc(4096, &id);
    const char* p = allocated == noErr && id ? bp->lockProc(id, true) : nullptr;
    fprintf(f, " bufferAllocate=%d bufferLocked=%d", allocated, p != nullptr);
    if (id && bp->unlockProc) bp->unlockProc(id);
    if (id && bp->freeProc) bp->freeProc(id);
}

void requestRow(FilterRecord* r, int32 row) {
    const Rect rect = {int16(r->filterRect.top + row), r->filterRect.left, int16(r->filterRect.top + row + 1),
                       r->filterRect.right};
    r->inRect = r->outRect = rect;
    r->maskRect = Rect{0, 0, 0, 0};
    r->inLoPlane = r->outLoPlane = 0;
    r->inHiPlane = r->outHiPlane = int16(r->planes - 1);
}

void clearRequests(FilterRecord* r) { r->inRect = r->outRect = r->maskRect = Rect{0, 0, 0, 0}; }

// The delivered row: its hash, and for misbehaving runs its inverse written to the output.
void takeRow(FILE* f, FilterRecord* r, bool invert) {
    const int width = r->inRect.right - r->inRect.left;
    const int planes = r->inHiPlane - r->inLoPlane + 1;
    if (!r->inData || width <= 0 || planes <= 0 || r->inRect.bottom - r->inRect.top != 1) return;
    const size_t bytes = size_t(width) * size_t(planes);
    if (f)
        fprintf(f, " inHash=%08lx",
                static_cast<unsigned long>(hashBytes(static_cast<uint8_t*>(r->inData), bytes)));
    if (invert && r->outData && r->outRect.right - r->outRect.left == width) {
        const uint8_t* in = static_cast<const uint8_t*>(r->inData);
        uint8_t* out = static_cast<uint8_t*>(r->outData);
        for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(255 - in[i]);
    }
}

void crash() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

void onContinue(FILE* f, FilterRecord* r, Behaviour b, int16* result) {
    ++gContinues;
    const int32 height = r->filterRect.bottom - r->filterRect.top;
    const bool writes = b != Behaviour::Plain && b != Behaviour::Advance;
    if (f) fprintf(f, " row=%ld", long(gRow));
    if (r->abortProc && f) fprintf(f, " abort=%d", r->abortProc());
    if (r->progressProc) r->progressProc(gRow, height);
    switch (b) {
    case Behaviour::CrashInContinue:
        if (gRow == 1) {
            if (f) fprintf(f, " crashing\n"), fclose(f);
            crash();
        }
        break;
    case Behaviour::FailContinue:
        if (gRow == 2) {
            *result = failureCode();
            return;
        }
        break;
    case Behaviour::NeverEnds:
        takeRow(f, r, true);
        if (gContinues >= kNeverEndsCap) clearRequests(r);
        return;
    case Behaviour::EmptyNotZero:
        if (gContinues >= kNeverEndsCap) {
            clearRequests(r);
            return;
        }
        break;
    case Behaviour::OutsideRows:
        // The host's answer to a request below and right of the picture shows in the
        // rectangles it leaves and the data it delivers.
        if (f) fprintf(f, " outsideData=%d,%d", r->inData != nullptr, r->outData != nullptr);
        clearRequests(r);
        return;
    default:
        break;
    }
    takeRow(f, r, writes);
    ++gRow;
    if (b == Behaviour::EmptyNotZero && gRow >= height) {
        const Rect empty = {r->filterRect.top, r->filterRect.left, r->filterRect.top, r->filterRect.left};
        r->inRect = r->outRect = r->maskRect = empty;
        return;
    }
    if (gRow >= height) {
        clearRequests(r);
        return;
    }
    requestRow(r, gRow);
    if (b == Behaviour::Advance && r->advanceState && f) fprintf(f, " advanced=%d", r->advanceState());
}

}  // namespace

extern "C" __declspec(dllexport) void VW_CDECL
    ENTRYPOINT(int16 selector, void* record, intptr_t* data, int16* result) {
    const Behaviour b = behaviour();
    FILE* f = openLog();
    if (f)
        fprintf(f, "call selector=%d data=%lld result=%d", selector, static_cast<long long>(*data), *result);
    if (selector == filterSelectorAbout) {
        if (b == Behaviour::AboutClears) *result = noErr;
        if (f) fprintf(f, "\n"), fclose(f);
        return;
    }
    FilterRecord* r = static_cast<FilterRecord*>(record);
    if (f) {
        fprintf(f, " parameters=%d", r->parameters != nullptr);
        if (r->parameters && *r->parameters)
            fprintf(f, " parametersMark=%d", **reinterpret_cast<int32**>(r->parameters));
        putRecord(f, r);
    }
    *result = noErr;
    switch (selector) {
    case filterSelectorParameters:
        if (f) putHandleSuite(f, r);
        // A parameters handle and a data word of our own, to see what the host keeps.
        if (r->handleProcs && r->handleProcs->newProc && !r->parameters) {
            r->parameters = r->handleProcs->newProc(sizeof(int32));
            if (r->parameters && *r->parameters) **reinterpret_cast<int32**>(r->parameters) = 4711;
        }
        *data = 0x5EED00 + gRunsStarted;
        break;
    case filterSelectorPrepare:
        if (f) putBufferSuite(f, r);
        r->bufferSpace = 0;
        break;
    case filterSelectorStart:
        ++gRunsStarted;
        gContinues = 0;
        gRow = 0;
        if (f) fprintf(f, " run=%ld", long(gRunsStarted));
        if (b == Behaviour::FailStart) {
            *result = failureCode();
            break;
        }
        if (b == Behaviour::OutsideRows) {
            const int16 below = int16(r->imageSize.v + 3), right = int16(r->imageSize.h + 5);
            r->inRect = r->outRect = Rect{below, int16(r->imageSize.h - 2), int16(below + 2), right};
            r->maskRect = Rect{0, 0, 0, 0};
            r->inLoPlane = r->outLoPlane = 0;
            r->inHiPlane = r->outHiPlane = int16(r->planes - 1);
            break;
        }
        requestRow(r, 0);
        if (b == Behaviour::Advance && r->advanceState && f) fprintf(f, " advanced=%d", r->advanceState());
        break;
    case filterSelectorContinue:
        onContinue(f, r, b, result);
        break;
    case filterSelectorFinish:
        if (b == Behaviour::FailFinish) *result = failureCode();
        break;
    default:
        break;
    }
    if (f) {
        fprintf(f, " -> result=%d", *result);
        putRect(f, "inRectOut", r->inRect);
        putRect(f, "outRectOut", r->outRect);
        putRect(f, "maskRectOut", r->maskRect);
        fprintf(f, "\n");
        fclose(f);
    }
}
