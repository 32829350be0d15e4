#include "filter_host.h"

#include <string.h>

#include "guarded_memory.h"

namespace host {

namespace {

FilterHost* current = nullptr;
// Hosts' records differ in length; ours is as long as the longest and zero-filled.
const size_t kRecordBytes = 512;

bool sameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::string rectText(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

}  // namespace

bool rectEmpty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }

FilterHost::FilterHost(const PluginModule& module) : module_(module) {
    record_ = reinterpret_cast<FilterRecord*>(guardedAlloc(kRecordBytes, 0));
    current = this;
    FilterRecord& r = *record_;
    r.serialNumber = 0x56574159;
    r.abortProc = abortCallback;
    r.progressProc = progressCallback;
    r.advanceState = advanceCallback;
    r.bufferProcs = &suites_.buffer;
    r.handleProcs = &suites_.handle;
    r.maxSpace = 64 << 20;
    r.hostSig = 0x56574859;  // "VWHY"
    r.supportsPadding = 1;
    r.background = {0xFFFF, 0xFFFF, 0xFFFF};
    r.foreground = {0, 0, 0};
}

FilterHost::~FilterHost() {
    commit();
    for (Plane& p : spare_) guardedFree(p.data, p.size);
    guardedFree(reinterpret_cast<uint8_t*>(record_), kRecordBytes);
    if (current == this) current = nullptr;
}

void FilterHost::setImage(Image image, int16 filterCase) {
    image_ = std::move(image);
    FilterRecord& r = *record_;
    r.planes = static_cast<int16>(image_.planes);
    r.imageSize = {static_cast<int16>(image_.height), static_cast<int16>(image_.width)};
    r.wholeSize = r.imageSize;
    const bool grey = image_.planes <= 2;
    r.imageMode = grey ? plugInModeGrayScale : plugInModeRGBColor;
    r.filterCase = filterCase;
    const bool layer = filterCase >= filterCaseEditableTransparencyNoSelection;
    r.inLayerPlanes = r.outLayerPlanes = static_cast<int16>(grey ? 1 : 3);
    r.inTransparencyMask = r.outTransparencyMask = static_cast<int16>(layer ? 1 : 0);
    r.inNonLayerPlanes = r.outNonLayerPlanes = 0;
    r.haveMask = image_.mask.empty() ? 0 : 1;
    setFilterRect(0, 0, static_cast<int16>(image_.width), static_cast<int16>(image_.height));
}

void FilterHost::setFilterRect(int16 left, int16 top, int16 right, int16 bottom) {
    record_->filterRect = {top, left, bottom, right};
}

int16 FilterHost::call(int16 selector, int16 resultOnEntry) {
    current = this;
    FilterRecord& r = *record_;
    r.abortProc = offers_.abort ? abortCallback : nullptr;
    r.progressProc = offers_.progress ? progressCallback : nullptr;
    r.advanceState = offers_.advanceState ? advanceCallback : nullptr;
    if (selector == filterSelectorContinue) {
        if (!delivery_.active || !requestsMatchDelivery()) {
            commit();
            deliver();
        }
    } else if (selector != filterSelectorAbout) {
        commit();
    }

    result = resultOnEntry;
    selectorInCall = selector;
    callsBegun += 1;
    if (selector == filterSelectorAbout) {
        AboutRecord about{};
        module_.entry()(selector, &about, &data, &result);
        selectorInCall = -1;
        return result;
    }
    module_.entry()(selector, record_, &data, &result);
    selectorInCall = -1;

    if (selector == filterSelectorStart || selector == filterSelectorContinue) {
        const bool withdrawn = rectEmpty(r.inRect) && rectEmpty(r.outRect) && rectEmpty(r.maskRect);
        runActive_ = !withdrawn && result == noErr;
        if (!runActive_) commit();
    }
    return result;
}

RunOutcome FilterHost::run(bool sendParameters) {
    RunOutcome out;
    if (sendParameters && (out.result = call(filterSelectorParameters)) != noErr) return out;
    if ((out.result = call(filterSelectorPrepare)) != noErr) return out;
    out.result = call(filterSelectorStart);
    // A run ends within one Continue per row; anything beyond a little slack never ends.
    const int32 limit = static_cast<int32>(record_->filterRect.bottom) - record_->filterRect.top + 4;
    while (runActive_ && out.result == noErr) {
        if (out.continueCalls > (limit > 4 ? limit : 4)) {
            violations.push_back("the run did not end after " + std::to_string(out.continueCalls) +
                                 " Continue calls");
            commit();
            runActive_ = false;
            return out;
        }
        out.result = call(filterSelectorContinue);
        out.continueCalls += 1;
    }
    out.ended = rectEmpty(record_->inRect) && rectEmpty(record_->outRect) &&
                rectEmpty(record_->maskRect);
    if (out.result == noErr) out.result = call(filterSelectorFinish);
    return out;
}

void FilterHost::dropRecords() {
    commit();
    suites_.disposeAll();
    data = 0;
    record_->parameters = nullptr;
}

// ---- callbacks ----------------------------------------------------------------------------

Boolean VW_CDECL FilterHost::abortCallback() {
    const bool cancel = ledger().shouldFail(Op::Abort);
    ledger().record(Op::Abort, 0, 0, cancel);
    return cancel ? 1 : 0;
}

void VW_CDECL FilterHost::progressCallback(int32 done, int32 total) {
    ledger().record(Op::Progress, done, total, 0);
    if (current == nullptr) return;
    if (current->onProgress) current->onProgress(done, total);
    current->progress.emplace_back(done, total);
}

int16 VW_CDECL FilterHost::advanceCallback() {
    FilterHost& h = *current;
    int16 code = noErr;
    if (ledger().shouldFail(Op::AdvanceState)) {
        // A failing host leaves its buffers as they stand, or takes them away.
        code = h.offers_.advanceFailCode;
        if (h.offers_.dropBuffersOnFailure) h.commit();
    } else {
        h.commit();
        h.deliver();
    }
    ledger().record(Op::AdvanceState, 0, 0, code);
    return code;
}

// ---- delivery -----------------------------------------------------------------------------

bool FilterHost::requestsMatchDelivery() const {
    const FilterRecord& r = *record_;
    const Delivery& d = delivery_;
    return sameRect(r.inRect, d.inRect) && sameRect(r.outRect, d.outRect) &&
           sameRect(r.maskRect, d.maskRect) && r.inLoPlane == d.inLo && r.inHiPlane == d.inHi &&
           r.outLoPlane == d.outLo && r.outHiPlane == d.outHi;
}

bool FilterHost::checkRect(const Rect& rect, const char* what) {
    if (rectEmpty(rect)) return false;
    const Rect& area = record_->filterRect;
    if (rect.left < 0 || rect.top < 0 || rect.right > image_.width || rect.bottom > image_.height) {
        violations.push_back(std::string(what) + " " + rectText(rect) + " lies outside the image");
        return false;
    }
    if (requestsWithinArea && (rect.left < area.left || rect.top < area.top || rect.right > area.right ||
        rect.bottom > area.bottom))
        violations.push_back(std::string(what) + " " + rectText(rect) +
                             " lies outside the filter area " + rectText(area));
    return true;
}

FilterHost::Plane FilterHost::deliverPixels(const Rect& rect, int16 lo, int16 hi, const char* what,
                                            int32* rowBytes) {
    Plane p;
    *rowBytes = 0;
    if (!checkRect(rect, what)) return p;
    if (lo < 0 || hi >= image_.planes) {
        violations.push_back(std::string(what) + " asks for planes " + std::to_string(lo) + ".." +
                             std::to_string(hi) + " of " + std::to_string(image_.planes));
        return p;
    }
    const int32 count = hi >= lo ? hi - lo + 1 : 0;
    const int32 width = rect.right - rect.left;
    *rowBytes = width * count;
    p.size = size_t(*rowBytes) * (rect.bottom - rect.top);
    p.data = takeBlock(p.size);
    for (int32 y = rect.top; y < rect.bottom; ++y) {
        uint8_t* row = p.data + size_t(y - rect.top) * *rowBytes;
        if (count == image_.planes) {  // every plane: the row is one run of bytes
            memcpy(row, image_.at(rect.left, y), size_t(*rowBytes));
            continue;
        }
        for (int32 x = rect.left; x < rect.right; ++x)
            memcpy(row + size_t(x - rect.left) * count, image_.at(x, y) + lo, count);
    }
    return p;
}

FilterHost::Plane FilterHost::deliverMask(const Rect& rect, int32* rowBytes) {
    Plane p;
    *rowBytes = 0;
    if (!checkRect(rect, "maskRect")) return p;
    const int32 width = rect.right - rect.left;
    *rowBytes = width;
    p.size = size_t(width) * (rect.bottom - rect.top);
    p.data = takeBlock(p.size);
    if (p.data) memset(p.data, 0xFF, p.size);
    if (image_.mask.size() == size_t(image_.width) * image_.height)
        for (int32 y = rect.top; y < rect.bottom; ++y)
            memcpy(p.data + size_t(y - rect.top) * width, &image_.mask[size_t(y) * image_.width + rect.left],
                   width);
    return p;
}

void FilterHost::deliver() {
    FilterRecord& r = *record_;
    Delivery& d = delivery_;
    d.active = true;
    d.inRect = r.inRect;
    d.outRect = r.outRect;
    d.maskRect = r.maskRect;
    d.inLo = r.inLoPlane;
    d.inHi = r.inHiPlane;
    d.outLo = r.outLoPlane;
    d.outHi = r.outHiPlane;
    d.in = deliverPixels(r.inRect, r.inLoPlane, r.inHiPlane, "inRect", &r.inRowBytes);
    d.out = deliverPixels(r.outRect, r.outLoPlane, r.outHiPlane, "outRect", &r.outRowBytes);
    if (!rectEmpty(r.outRect)) deliveredRows.push_back(r.outRect.top);
    d.mask = r.haveMask ? deliverMask(r.maskRect, &r.maskRowBytes) : Plane{};
    deliveredMasks.push_back(r.maskRect);
    r.inData = d.in.data;
    r.outData = d.out.data;
    r.maskData = d.mask.data;
}

void FilterHost::commit() {
    Delivery& d = delivery_;
    if (!d.active) return;
    if (d.out.data && d.outHi >= d.outLo) {
        const int32 count = d.outHi - d.outLo + 1;
        const int32 width = d.outRect.right - d.outRect.left;
        for (int32 y = d.outRect.top; y < d.outRect.bottom; ++y) {
            const uint8_t* row = d.out.data + size_t(y - d.outRect.top) * width * count;
            if (count == image_.planes) {
                memcpy(image_.at(d.outRect.left, y), row, size_t(width) * count);
                continue;
            }
            for (int32 x = d.outRect.left; x < d.outRect.right; ++x)
                memcpy(image_.at(x, y) + d.outLo, row + size_t(x - d.outRect.left) * count, count);
        }
    }
    releasePlane(d.in, "inData");
    releasePlane(d.out, "outData");
    releasePlane(d.mask, "maskData");
    d = Delivery{};
    record_->inData = record_->outData = record_->maskData = nullptr;
}

void FilterHost::releasePlane(Plane& plane, const char* what) {
    if (plane.data == nullptr) return;
    if (!guardedIntact(plane.data, plane.size)) {
        violations.push_back(std::string("a write before ") + what);
        guardedFree(plane.data, plane.size);  // not kept: its slack is spoilt
    } else if (spare_.size() < 8) {
        spare_.push_back(plane);
    } else {
        guardedFree(plane.data, plane.size);
    }
    plane = Plane{};
}

uint8_t* FilterHost::takeBlock(size_t size) {
    for (size_t i = 0; i < spare_.size(); ++i) {
        if (spare_[i].size != size) continue;
        uint8_t* block = spare_[i].data;
        spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(i));
        return block;
    }
    return guardedAlloc(size, 0xEE);
}

}  // namespace host
