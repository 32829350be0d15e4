#include "filter_run.h"

#include <string.h>

#include "guarded_blocks.h"
#include "host_suites.h"

namespace {

// Hosts allocate more than the fields every host has; this one the length of current hosts',
// rounded up, in a guarded block so that a write past it faults.
const size_t kRecordBytes = 512;

// A delivered block of rows: where it came from, so that output goes back to the same place
// even after the module has moved its requests on.
struct Delivery {
    uint8_t* data;
    Rect rect;
    int16 loPlane, hiPlane;
};

struct Run {
    const LoadedModule* module;
    const RunSetup* setup;
    RunOutcome* outcome;
    FilterRecord* record;
    Picture picture;  // the host's picture, which output is written back into
    Delivery in, out;
    int32 polls;
    int32 advances;
    int32 lastDone;
};

Run* current;  // the callbacks have no context word; there is one run at a time

void breach(const char* what) {
    if (!current->outcome->problem) current->outcome->problem = what;
}

bool empty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }

bool anyRequest(const FilterRecord* r) {
    return !empty(r->inRect) || !empty(r->outRect) || !empty(r->maskRect);
}

size_t deliveryBytes(const Delivery& d) {
    return size_t(d.rect.bottom - d.rect.top) * size_t(d.rect.right - d.rect.left) *
           size_t(d.hiPlane - d.loPlane + 1);
}

// Copies between the picture and a delivered block, in either direction.
void transfer(const Picture& picture, const Delivery& d, bool toPicture) {
    const int32 planes = d.hiPlane - d.loPlane + 1;
    const uint8_t* from;
    uint8_t* block = d.data;
    for (int32 y = d.rect.top; y < d.rect.bottom; ++y)
        for (int32 x = d.rect.left; x < d.rect.right; ++x, block += planes) {
            uint8_t* pixel = pixelAt(picture, x, y) + d.loPlane;
            from = toPicture ? block : pixel;
            memcpy(toPicture ? pixel : block, from, size_t(planes));
        }
}

void release(Delivery& d) {
    guardedFree(d.data);
    d = {};
}

// Output goes back into the picture; both blocks are then given up.
void takeBack(Run& run) {
    if (run.out.data) transfer(run.picture, run.out, true);
    release(run.in);
    release(run.out);
    run.record->inData = run.record->outData = nullptr;
}

bool deliver(Run& run, Delivery& d, const Rect& rect, int16 lo, int16 hi, void*& data, int32& rowBytes) {
    data = nullptr;
    rowBytes = 0;
    if (empty(rect)) return true;
    const Picture& p = run.picture;
    if (rect.top < 0 || rect.left < 0 || rect.bottom > p.height || rect.right > p.width || lo < 0 ||
        hi < lo || hi >= p.planes) {
        breach("the module asked for rows or planes outside the picture");
        return false;
    }
    d = {nullptr, rect, lo, hi};
    d.data = static_cast<uint8_t*>(guardedAlloc(deliveryBytes(d)));
    if (!d.data) return false;
    transfer(p, d, false);
    data = d.data;
    rowBytes = (rect.right - rect.left) * (hi - lo + 1);
    return true;
}

// What a host does between calls and in advanceState.
int16 exchange(Run& run) {
    takeBack(run);
    FilterRecord* r = run.record;
    if (!deliver(run, run.in, r->inRect, r->inLoPlane, r->inHiPlane, r->inData, r->inRowBytes) ||
        !deliver(run, run.out, r->outRect, r->outLoPlane, r->outHiPlane, r->outData, r->outRowBytes))
        return filterBadParameters;
    if (run.in.data) guardedReadOnly(run.in.data);
    // No mask: the module may ask for one, and gets none (haveMask is false).
    r->maskData = nullptr;
    return noErr;
}

Boolean VW_CDECL abortProc() {
    ++current->polls;
    return current->setup->cancelAtPoll && current->polls >= current->setup->cancelAtPoll;
}

void VW_CDECL progressProc(int32 done, int32 total) {
    Run& run = *current;
    if (done < run.lastDone || done > total) breach("progress went backwards or past its total");
    run.lastDone = done;
    if (run.setup->walkStack && !run.outcome->walk.walked)
        walkStack(run.outcome->walk, run.module->base, run.module->end,
                  reinterpret_cast<const void*>(&callEntry));
}

int16 VW_CDECL advanceState() {
    Run& run = *current;
    if (++run.advances == run.setup->failAdvanceAt) return memFullErr;
    return exchange(run);
}

}  // namespace

// Kept out of line, and doing work after the call so that it is no tail call: the stack walk
// looks for this routine's frame below the module's.
__attribute__((noinline)) int16 callEntry(FilterEntryProc entry, int16 selector, void* record,
                                          intptr_t* data) {
    int16 result = noErr;
    entry(selector, record, data, &result);
    asm volatile("" ::: "memory");
    return result;
}

namespace {

FilterRecord* newRecord(const RunSetup& s, const Picture& p) {
    FilterRecord* r = static_cast<FilterRecord*>(guardedAlloc(kRecordBytes));
    if (!r) return nullptr;
    const Layout& l = s.layout;
    r->abortProc = abortProc;
    r->progressProc = progressProc;
    r->advanceState = advanceState;
    r->imageSize = {static_cast<int16>(p.height), static_cast<int16>(p.width)};
    r->wholeSize = r->imageSize;
    r->planes = static_cast<int16>(p.planes);
    r->filterRect = l.area;
    r->background = l.background;
    r->foreground = {0xFFFF, 0xFFFF, 0xFFFF};
    r->maxSpace = 64 << 20;
    r->imageMode = s.imageMode;
    r->imageHRes = r->imageVRes = 72 * kFixedOne;
    r->hostSig = 0x57594C56;  // 'VLYW'
    r->filterCase = l.filterCase;
    r->supportsPadding = 1;
    const bool layer = l.filterCase >= 4;
    r->inLayerPlanes = r->outLayerPlanes = layer ? l.layerPlanes : 0;
    r->inTransparencyMask = r->outTransparencyMask = layer ? 1 : 0;
    r->inNonLayerPlanes = r->outNonLayerPlanes = layer ? 0 : r->planes;
    if (s.suites) {
        r->bufferProcs = hostBufferProcs();
        r->handleProcs = hostHandleProcs();
    }
    return r;
}

// A host handle (made by newProc) is the host's to dispose of; the module's own Windows memory
// stands for itself.
void disposeKept(Handle h, bool suites) {
    if (h && suites) disposeHostHandle(h);
}

}  // namespace

void runFilter(const LoadedModule& module, const RunSetup& s, RunOutcome& o) {
    o = {};
    suiteLedger = {};
    suiteLedger.failBuffersFrom = s.failBuffersFrom;
    Run run = {};
    run.module = &module;
    run.setup = &s;
    run.outcome = &o;
    run.picture = copyOf(*s.before);
    run.record = newRecord(s, *s.before);
    if (!run.picture.bytes || !run.record) {
        o.problem = "the host is out of memory";
        freePicture(run.picture);
        guardedFree(run.record);
        return;
    }
    current = &run;
    FilterRecord* r = run.record;
    intptr_t data = 0;
    // Every call must leave the host's handles unlocked: the module locks its records only
    // while it works on them.
    auto call = [&](int16 selector) {
        o.result = callEntry(module.entry, selector, r, &data);
        if (suiteLedger.lockedHandles) breach("a handle stayed locked after a call returned");
    };
    if (s.askParameters) call(filterSelectorParameters);
    if (o.result == noErr) call(filterSelectorPrepare);
    if (o.result == noErr) {
        call(filterSelectorStart);
        const int32 limit = s.before->height + 8;
        while (o.result == noErr && anyRequest(r) && o.calls < limit) {
            o.result = exchange(run);
            if (o.result != noErr) break;
            ++o.calls;
            call(filterSelectorContinue);
        }
        takeBack(run);
        if (o.result == noErr && anyRequest(r)) breach("the run did not end within a Continue a row");
        if (o.result == noErr) call(filterSelectorFinish);
    }
    takeBack(run);
    o.ended = !anyRequest(r);
    if (suiteLedger.liveBuffers) breach("buffers were still held after the run");
    disposeKept(reinterpret_cast<Handle>(data), s.suites);
    disposeKept(r->parameters, s.suites);
    if (s.suites && suiteLedger.liveHandles)
        breach("handles other than the data word and parameters were kept");
    if (suiteLedger.problem) breach(suiteLedger.problem);
    o.after = run.picture;
    guardedFree(r);
    current = nullptr;
}

void freeOutcome(RunOutcome& outcome) { freePicture(outcome.after); }
