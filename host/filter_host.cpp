/*
 * Plays the host's side of an image filter plug-in: it fills the record the module reads, calls
 * the module's entry point and passes pixels both ways. run() sends the selectors in order through
 * call(); the module answers by writing the rectangles it wants next into the record. deliver()
 * copies those pixels into guarded blocks, and commit() writes the output block back and releases
 * the blocks, so a commit has to come before each new delivery. The profile decides where this
 * host departs from the default behaviour, and departures of the module are gathered as violations
 * or request form faults.
 */
#include "filter_host.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "guarded_memory.h"

namespace host {

namespace {

// The module's callbacks carry no context argument, so they find their host here. The constructor
// and each call() set it, which lets several hosts take turns but not run calls at the same time.
FilterHost* current = nullptr;
// Hosts' records differ in length; ours is as long as the longest and zero-filled.
const size_t kRecordBytes = 512;

bool sameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::string rectText(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

// The host's own work inside a call, timed for the watcher (FilterHost::hostWorkMillis).
class HostWork {
public:
    explicit HostWork(FilterHost& host) : host_(host), start_(FilterHost::clockMillis()) {
        // Zero in hostWorkSince means that no host work is going on, so a clock reading of 0 is
        // stored as 1.
        host_.hostWorkSince = start_ ? start_ : 1;
    }
    ~HostWork() {
        host_.hostWorkMillis += FilterHost::clockMillis() - start_;
        host_.hostWorkSince = 0;
    }

private:
    FilterHost& host_;
    uint64_t start_;
};

}  // namespace

uint64_t FilterHost::clockMillis() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Reversed rectangles count as empty too: top 5 with bottom 5 or 3 holds no rows, whatever its
// columns.
bool rectEmpty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }

// Shared by all hosts. While it is set, each Start copies the whole picture first, so that the
// observer can compare before and after.
std::function<void(const RunEpisode&)> FilterHost::runObserver;

FilterHost::FilterHost(const PluginModule& module, const HostProfile& profile)
    : module_(module), profile_(profile) {
    // The record comes first, since applySuiteShape and applyRecordQuirks both write into it.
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
    r.supportsPadding = 1;
    r.background = {0xFFFF, 0xFFFF, 0xFFFF};
    r.foreground = {0, 0, 0};
    applySuiteShape();
    applyRecordQuirks();
}

// The order matters: ending the episode and committing still use the record and the picture, and
// commit may add blocks to spare_, which are freed only after that.
FilterHost::~FilterHost() {
    if (episodeActive_) endEpisode(false);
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
    // The transparency cases are numbered from this one on, so one comparison tells a layer from a
    // flat picture. A picture of four planes then has three layer planes and one transparency
    // plane.
    const bool layer = filterCase >= filterCaseEditableTransparencyNoSelection;
    r.inLayerPlanes = r.outLayerPlanes = static_cast<int16>(grey ? 1 : 3);
    r.inTransparencyMask = r.outTransparencyMask = static_cast<int16>(layer ? 1 : 0);
    r.inNonLayerPlanes = r.outNonLayerPlanes = 0;
    r.haveMask = image_.mask.empty() ? 0 : 1;
    setFilterRect(0, 0, static_cast<int16>(image_.height), static_cast<int16>(image_.width));
    // The record goes first, because applyAreaQuirks looks at the filter case that
    // applyRecordQuirks may have replaced.
    applyRecordQuirks();
    applyAreaQuirks();
}

// The filter area and the background keep their values here; the new profile reaches the area with
// the next setImage or select, and the background with the next setBackground.
void FilterHost::setProfile(const HostProfile& profile) {
    profile_ = profile;
    applySuiteShape();
    applyRecordQuirks();
}

void FilterHost::applySuiteShape() {
    // An earlier profile may have blanked some slots, so the full suites are put back before new
    // ones are cut.
    suites_.restoreDefaults();
    // Treats the suite's procedure pointers as an array of eight and spoils those past
    // procsFilled: with 5 filled, slots 5, 6 and 7 become null or point at unfilledProc. The count
    // the suite announces is set apart from this, so a profile can announce more or fewer than it
    // fills.
    auto shape = [](void** procs, int total, const SuiteShape& s) {
        for (int i = s.procsFilled; i < total; ++i)
            procs[i] = s.garbagePastFilled ? reinterpret_cast<void*>(&HostSuites::unfilledProc) : nullptr;
    };
    BufferProcs& b = suites_.buffer;
    b.bufferProcsVersion = profile_.bufferSuite.version;
    b.numBufferProcs = profile_.bufferSuite.count;
    shape(reinterpret_cast<void**>(&b.allocateProc), 8, profile_.bufferSuite);
    HandleProcs& h = suites_.handle;
    h.handleProcsVersion = profile_.handleSuite.version;
    h.numHandleProcs = profile_.handleSuite.count;
    shape(reinterpret_cast<void**>(&h.newProc), 8, profile_.handleSuite);
    record_->bufferProcs = profile_.bufferSuite.offered ? &suites_.buffer : nullptr;
    record_->handleProcs = profile_.handleSuite.offered ? &suites_.handle : nullptr;
    suites_.firstBufferId = profile_.bufferIds == BufferIds::CountFromZero ? 0 : 1;
    suites_.restartBufferIds();
    suites_.zeroFillBuffers = profile_.zeroFilledBuffers;
    suites_.zeroFillHandles = profile_.zeroFilledHandles;
    suites_.getSizeAnswersZero = profile_.getSizeAnswersZero;
}

// What a profile's host writes into the record differently from ours, on top of the picture's
// layout as setImage gave it.
void FilterHost::applyRecordQuirks() {
    FilterRecord& r = *record_;
    r.hostSig = profile_.hostSig;
    r.supportsPadding = profile_.supportsPadding ? 1 : 0;
    const int32 space = 64 << 20;
    // In bytes this is 67108864; a profile that counts in kilobytes writes 65536.
    r.maxSpace = profile_.maxSpaceInKilobytes ? space / 1024 : space;
    if (profile_.filterCaseZero) r.filterCase = 0;
    if (profile_.selectionCasesUnused) {
        if (r.filterCase == filterCaseFlatImageWithSelection || r.filterCase == filterCaseFloatingSelection)
            r.filterCase = filterCaseFlatImageNoSelection;
        if (r.filterCase == filterCaseEditableTransparencyWithSelection)
            r.filterCase = filterCaseEditableTransparencyNoSelection;
        if (r.filterCase == filterCaseProtectedTransparencyWithSelection)
            r.filterCase = filterCaseProtectedTransparencyNoSelection;
    }
    if (profile_.outLayerPlanesZero) {
        r.outLayerPlanes = r.outTransparencyMask = r.outLayerMasks = r.outInvertedLayerMasks = 0;
        r.outNonLayerPlanes = 0;
    }
    // The module then has to set the rates itself; a request that leaves inputRate at zero is
    // noted by checkRequestForm.
    if (profile_.inputRateZero) r.inputRate = r.maskRate = 0;
}

void FilterHost::setBackground(uint16 red, uint16 green, uint16 blue) {
    // A host of 8-bit colours stores the high bytes as the whole value.
    const int shift = profile_.background8Bit ? 8 : 0;
    record_->background = {static_cast<uint16>(red >> shift), static_cast<uint16>(green >> shift),
                           static_cast<uint16>(blue >> shift)};
}

// Writes the plain rectangle before the quirks, so a profile that cuts the area short takes one
// row and column off the given area and not off an already shortened one.
void FilterHost::select(int16 top, int16 left, int16 bottom, int16 right) {
    setFilterRect(top, left, bottom, right);
    applyAreaQuirks();
}

// How the host turns the picture or the selection into the filter area.
void FilterHost::applyAreaQuirks() {
    FilterRecord& r = *record_;
    if (profile_.areaAlwaysWholePicture) {
        r.filterRect = {0, 0, static_cast<int16>(image_.height), static_cast<int16>(image_.width)};
        // The area no longer shows the selection, so the module is told to ask for the mask.
        // Without a mask in the picture, deliverMask answers with 255 everywhere.
        if (r.filterCase == filterCaseFlatImageWithSelection ||
            r.filterCase == filterCaseEditableTransparencyWithSelection ||
            r.filterCase == filterCaseProtectedTransparencyWithSelection)
            r.haveMask = 1;
    }
    if (profile_.areaOneShort) {
        // An area from 0 to 10 ends at 9, and one a single pixel wide becomes empty; an already
        // empty one is left alone, so the edges never cross.
        if (r.filterRect.right > r.filterRect.left) r.filterRect.right -= 1;
        if (r.filterRect.bottom > r.filterRect.top) r.filterRect.bottom -= 1;
    }
}

void FilterHost::setFilterRect(int16 top, int16 left, int16 bottom, int16 right) {
    record_->filterRect = {top, left, bottom, right};
}

// Makes one call into the module: sets up the callbacks and the result, settles the buffers,
// enters the module, then works out whether the run goes on and keeps the run's episode up to
// date. Start and Continue leave runActive_ telling run() whether another Continue is due.
int16 FilterHost::call(int16 selector, int16 resultOnEntry) {
    current = this;
    FilterRecord& r = *record_;
    // Set again on each call, which also restores them after rebuildRecord has zeroed the record.
    r.abortProc = profile_.abort ? abortCallback : nullptr;
    r.progressProc = profile_.progress ? progressCallback : nullptr;
    r.advanceState = profile_.advanceState ? advanceCallback : nullptr;
    result = profile_.resetsResult ? 0 : resultOnEntry;
    selectorInCall = selector;
    callsBegun += 1;
    // About gets a record of its own and touches neither buffers nor episode.
    if (selector == filterSelectorAbout) {
        AboutRecord about{};
        module_.entry()(selector, &about, &data, &result);
        selectorInCall = -1;
        return result;
    }

    if (profile_.dropsParametersEveryCall && r.parameters) {
        // Only a handle of our own suite can be disposed of; a foreign one is just noted in
        // forgottenHandles.
        if (suites_.handleLive(r.parameters))
            suites_.dispose(r.parameters);
        else
            forgottenHandles.push_back(r.parameters);
        r.parameters = nullptr;
    }
    {
        // The scope ends before the module is entered, so only the host's copying counts as host
        // work.
        HostWork work(*this);
        if (selector == filterSelectorContinue) {
            // If the module already got these very rectangles and planes through advanceState, its
            // blocks are still out and it goes on with them. Otherwise the old output is written
            // back before the new request is filled.
            if (profile_.deliversBeforeContinue || !delivery_.active || !requestsMatchDelivery()) {
                commit();
                deliver();
            }
        } else {
            commit();
        }
    }
    if (selector == filterSelectorContinue && unfed_) {  // nothing to hand it: not called
        selectorInCall = -1;
        result = kHostRowsFailed;
        return result;
    }
    if (episodeActive_) {
        watchEpisode();
        // The end is reported while the picture still holds what the abandoned run left, before
        // the copy for the new run is taken.
        if (selector == filterSelectorStart) endEpisode(false);  // started again: abandoned
    }
    Image before;
    if (selector == filterSelectorStart && runObserver) before = image_;

    startCalled_ = selector == filterSelectorStart;
    module_.entry()(selector, record_, &data, &result);
    startCalled_ = false;
    selectorInCall = -1;

    if (selector == filterSelectorStart || selector == filterSelectorContinue) {
        runActive_ = loopContinues() && result == noErr;
        // After the last call nothing more is delivered, so the final output is written back now,
        // before an observer sees the picture.
        if (!runActive_) commit();
    }
    if (selector == filterSelectorStart && runObserver) {
        episode_ = RunEpisode{};
        episode_.module = &module_;
        episode_.before = std::move(before);
        // The context is copied after Start has returned, so it holds what the module changed in
        // the record during that call; watchEpisode compares later calls with it.
        episode_.context = r;
        episode_.reach = r.filterRect;
        episodeActive_ = true;
        // A run may end within Start, when the module did all its work through advanceState or
        // failed; no Continue follows to close the episode.
        if (!runActive_) endEpisode(true);
    } else if (selector == filterSelectorContinue && episodeActive_ && !runActive_) {
        endEpisode(true);
    } else if (selector == filterSelectorFinish && episodeActive_) {
        endEpisode(false);
    }
    return result;
}

// Hosts differ in when they stop. With top and bottom both 5 and right 10 a rectangle is empty,
// yet the rule on the right edges goes on while the others stop; a mask request alone keeps the
// run going under the last rule but not under InOrOutNonEmpty.
bool FilterHost::loopContinues() const {
    const FilterRecord& r = *record_;
    switch (profile_.loopWhile) {
    case LoopWhile::AnyRightNonZero:
        return r.inRect.right != 0 || r.outRect.right != 0 || (r.haveMask && r.maskRect.right != 0);
    case LoopWhile::InOrOutNonEmpty:
        return !rectEmpty(r.inRect) || !rectEmpty(r.outRect);
    case LoopWhile::AnyRequestNonEmpty:
        break;
    }
    return !rectEmpty(r.inRect) || !rectEmpty(r.outRect) || !rectEmpty(r.maskRect);
}

// One whole run: Parameters if the profile sends it, Prepare, Start, Continue until the module
// asks for nothing more, then Finish if the profile sends it after such an outcome. A failure in
// Parameters or Prepare returns at once, with no Finish.
RunOutcome FilterHost::run(bool sendParameters) {
    RunOutcome out;
    unfed_ = false;
    if (runs_++ > 0) betweenRuns();
    const bool parameters =
        sendParameters &&
        (profile_.parameters == ParametersCall::Always ||
         (profile_.parameters == ParametersCall::WhenNoneKept && record_->parameters == nullptr));
    if (parameters && (out.result = call(filterSelectorParameters)) != noErr) return out;
    if ((out.result = call(filterSelectorPrepare)) != noErr) return out;
    // Taken before Start, since advanceState can write output into the picture during that call
    // already.
    if (profile_.onFailure == OnFailure::DiscardsOutput) startPicture_ = image_;
    out.result = call(filterSelectorStart);
    if (out.result != noErr) {  // no host sends Finish after a failed Start
        if (profile_.onFailure == OnFailure::DiscardsOutput) image_ = startPicture_;
        return out;
    }
    // A run ends within one Continue per row; anything beyond a little slack never ends.
    const int32 height = static_cast<int32>(record_->filterRect.bottom) - record_->filterRect.top;
    // For an area of 10 rows the guard is 14, and the run is given up once 15 Continue calls have
    // been made. An empty or reversed area still gets a guard of 4.
    const int32 guard = height + 4 > 4 ? height + 4 : 4;
    while (runActive_ && out.result == noErr && !unfed_) {
        // A cap of 0 means none. Reaching the cap leaves the result at noErr, so the run goes on
        // to Finish as after a success.
        if (profile_.continueCap != 0 && out.continueCalls >= profile_.continueCap) break;
        if (out.continueCalls > guard) {
            violations.push_back("the run did not end after " + std::to_string(out.continueCalls) +
                                 " Continue calls");
            commit();
            runActive_ = false;
            if (episodeActive_) endEpisode(false);
            return out;
        }
        out.result = call(filterSelectorContinue);
        out.continueCalls += 1;
    }
    // The rows may fail during the last write-back, after the module has reported success; the run
    // must not count as good then.
    if (out.result == noErr && stream_->failed()) out.result = kHostRowsFailed;
    // Judged by the rectangles alone, whatever rule the profile's loop follows.
    out.ended = rectEmpty(record_->inRect) && rectEmpty(record_->outRect) && rectEmpty(record_->maskRect);
    const bool finish = out.result == noErr             ? profile_.finishAfterSuccess
                        : out.result == userCanceledErr ? profile_.finishAfterCancel
                                                        : profile_.finishAfterFailure;
    if (finish) {
        const int16 code = call(filterSelectorFinish);
        // An earlier error outlives Finish; its code only replaces a success.
        if (out.result == noErr && !profile_.ignoresFinishResult) out.result = code;
        if (profile_.advanceAfterFinish) {  // the host's own advanceState, once more
            commit();
            if (loopContinues()) deliver();
        }
    }
    // Comes after Finish, so output written back during that call is undone as well.
    if (out.result != noErr && profile_.onFailure == OnFailure::DiscardsOutput) image_ = startPicture_;
    return out;
}

// What the host does with the module's records and its own record before the next run.
void FilterHost::betweenRuns() {
    // The blocks must be back before the record is rebuilt, which would wipe their pointers.
    commit();
    FilterRecord& r = *record_;
    // Gives back the handle the next run starts with: the same one if kept, a copy at a new
    // address if its bytes are copied, or null. In the last two cases the old handle is disposed
    // of or noted as forgotten.
    auto carry = [this](Handle h, KeptBetweenRuns how) -> Handle {
        if (h == nullptr || how == KeptBetweenRuns::Kept) return h;
        // Only the host's own handles can be copied or freed; a module's Windows handle is
        // beyond the host's reach and simply forgotten.
        const bool ours = suites_.handleLive(h);
        Handle next = how == KeptBetweenRuns::CopiedBytes && ours ? suites_.copyHandle(h) : nullptr;
        if (ours)
            suites_.dispose(h);
        else
            forgottenHandles.push_back(h);
        return next;
    };
    data = reinterpret_cast<intptr_t>(carry(reinterpret_cast<Handle>(data), profile_.data));
    Handle parameters = carry(r.parameters, profile_.parametersKept);
    if (profile_.recordRebuiltEveryRun) rebuildRecord();
    // Set last, because a rebuilt record has no parameters.
    r.parameters = parameters;
}

// A new record, zero-filled, with only what the host itself puts there.
void FilterHost::rebuildRecord() {
    const FilterRecord old = *record_;
    // Clears all 512 bytes, also those past the fields we know, so nothing the module left there
    // lasts into the next run.
    memset(record_, 0, kRecordBytes);
    FilterRecord& r = *record_;
    r.serialNumber = old.serialNumber;
    r.bufferProcs = old.bufferProcs;
    r.handleProcs = old.handleProcs;
    r.background = old.background;
    r.foreground = old.foreground;
    r.planes = old.planes;
    r.imageSize = old.imageSize;
    r.wholeSize = old.wholeSize;
    r.imageMode = old.imageMode;
    r.filterCase = old.filterCase;
    r.filterRect = old.filterRect;
    r.haveMask = old.haveMask;
    r.inLayerPlanes = old.inLayerPlanes;
    r.outLayerPlanes = old.outLayerPlanes;
    r.inTransparencyMask = old.inTransparencyMask;
    r.outTransparencyMask = old.outTransparencyMask;
    r.hostSig = old.hostSig;
    r.maxSpace = old.maxSpace;
    r.supportsPadding = old.supportsPadding;
}

// ---- run episodes -------------------------------------------------------------------------

// A host that changes the area or the picture's layout while a run is out makes the module's
// result depend on when it looked: such a run is only held to what no area it saw covers.
void FilterHost::watchEpisode() {
    const FilterRecord& r = *record_;
    const FilterRecord& c = episode_.context;
    if (!sameRect(r.filterRect, c.filterRect) || r.planes != c.planes || r.filterCase != c.filterCase ||
        r.outLayerPlanes != c.outLayerPlanes || r.background.red != c.background.red ||
        r.background.green != c.background.green || r.background.blue != c.background.blue)
        episode_.disturbed = true;
    if (!rectEmpty(r.filterRect)) {
        // Grows to enclose every area seen: (0,0)-(10,10) and then (5,5)-(20,8) give
        // (0,0)-(20,10). An empty area adds nothing.
        Rect& reach = episode_.reach;
        if (rectEmpty(reach)) reach = r.filterRect;
        reach.top = r.filterRect.top < reach.top ? r.filterRect.top : reach.top;
        reach.left = r.filterRect.left < reach.left ? r.filterRect.left : reach.left;
        reach.bottom = r.filterRect.bottom > reach.bottom ? r.filterRect.bottom : reach.bottom;
        reach.right = r.filterRect.right > reach.right ? r.filterRect.right : reach.right;
    }
}

void FilterHost::endEpisode(bool endedByModule) {
    // The observer has to see the finished picture, so pending output is written first. The
    // episode only points at the picture, and is cleared right after the observer returns.
    commit();
    episodeActive_ = false;
    episode_.after = &image_;
    episode_.result = result;
    episode_.ended = endedByModule;
    if (runObserver) runObserver(episode_);
    episode_ = RunEpisode{};
}

void FilterHost::dropRecords() {
    if (episodeActive_) endEpisode(false);
    commit();
    // Frees the suite's handles, so data and parameters, which may be such handles, are cleared
    // with them.
    suites_.disposeAll();
    data = 0;
    record_->parameters = nullptr;
}

// ---- callbacks ----------------------------------------------------------------------------

Boolean VW_CDECL FilterHost::abortCallback() {
    // A failure planned in the ledger comes first; userCancelled is not asked then.
    const bool cancel = ledger().shouldFail(Op::Abort) ||
                        (current != nullptr && current->userCancelled && current->userCancelled());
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
        code = h.profile_.advanceFailCode;
        switch (h.profile_.failedAdvance) {
        case FailedAdvance::LeaveBuffers:  // written back when the call returns
            break;
        case FailedAdvance::TakeBuffersAway:
            // Output is still written back, but the module finds its three data pointers null.
            h.commit();
            break;
        case FailedAdvance::FreeLeavingPointers: {
            FilterRecord& r = *h.record_;
            // commit() sets the record's pointers to null, so they are saved here and put back to
            // leave the module with stale ones.
            void* in = r.inData;
            void* out = r.outData;
            void* mask = r.maskData;
            h.keepSpares_ = false;  // freed for good: a touch of them faults
            h.commit();
            h.keepSpares_ = true;
            r.inData = in;
            r.outData = out;
            r.maskData = mask;
            break;
        }
        }
    } else {
        HostWork work(h);
        // Called from inside the module, this ends the old request and fills the new one at once;
        // the Continue that follows need not deliver it again.
        h.commit();
        h.deliver();
        if (h.unfed_) code = kHostRowsFailed;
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

// A rectangle outside the picture is refused, as there are no pixels for it. One that only leaves
// the filter area is noted but still served.
bool FilterHost::checkRect(const Rect& rect, const char* what) {
    if (rectEmpty(rect)) return false;
    const Rect& area = record_->filterRect;
    if (rect.left < 0 || rect.top < 0 || rect.right > image_.width || rect.bottom > image_.height) {
        violations.push_back(std::string(what) + " " + rectText(rect) + " lies outside the image");
        return false;
    }
    if (requestsWithinArea && (rect.left < area.left || rect.top < area.top || rect.right > area.right ||
                               rect.bottom > area.bottom))
        violations.push_back(std::string(what) + " " + rectText(rect) + " lies outside the filter area " +
                             rectText(area));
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
    *rowBytes = width * count + profile_.rowPadding;
    // A row of 100 pixels, 3 planes and a padding of 4 takes 304 bytes, so 10 rows take 3040.
    p.size = size_t(*rowBytes) * (rect.bottom - rect.top);
    p.data = takeBlock(p.size);
    for (int32 y = rect.top; y < rect.bottom; ++y) {
        uint8_t* row = p.data + size_t(y - rect.top) * *rowBytes;
        const uint8_t* source = rowAt(y, what);
        if (source == nullptr) continue;
        source += size_t(rect.left) * image_.planes;
        if (count == image_.planes) {  // every plane: the row is one run of bytes
            memcpy(row, source, size_t(width) * count);
            continue;
        }
        // Picks planes lo to hi out of each pixel: with 3 of 4 planes from lo 0, pixel 2 is read
        // at byte 8 and written at byte 6.
        for (int32 x = 0; x < width; ++x)
            memcpy(row + size_t(x) * count, source + size_t(x) * image_.planes + lo, count);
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
    // Without a mask of the picture's size, every pixel counts as fully selected.
    if (p.data) memset(p.data, 0xFF, p.size);
    if (image_.mask.size() == size_t(image_.width) * image_.height)
        for (int32 y = rect.top; y < rect.bottom; ++y)
            memcpy(p.data + size_t(y - rect.top) * width, &image_.mask[size_t(y) * image_.width + rect.left],
                   width);
    return p;
}

// Every request asks for full resolution with edge replication; a host would otherwise deliver
// something else than the one row the kernel expects.
bool FilterHost::checkRequestForm(const char* what) {
    // Only notes the fault: deliver() ignores the answer and serves the request as it stands.
    const FilterRecord& r = *record_;
    std::string wrong;
    if (r.inputRate != kFixedOne) wrong += " inputRate " + std::to_string(r.inputRate);
    if (r.haveMask && r.maskRate != kFixedOne) wrong += " maskRate " + std::to_string(r.maskRate);
    if (r.inputPadding != plugInWantsEdgeReplication || r.outputPadding != plugInWantsEdgeReplication ||
        (r.haveMask && r.maskPadding != plugInWantsEdgeReplication))
        wrong += " padding " + std::to_string(r.inputPadding) + "/" + std::to_string(r.outputPadding) + "/" +
                 std::to_string(r.maskPadding);
    if (r.inLoPlane != 0 || r.outLoPlane != 0 || r.inHiPlane != r.planes - 1 || r.outHiPlane != r.planes - 1)
        wrong += " planes " + std::to_string(r.inLoPlane) + ".." + std::to_string(r.inHiPlane) + "/" +
                 std::to_string(r.outLoPlane) + ".." + std::to_string(r.outHiPlane);
    if (wrong.empty()) return true;
    requestFormFaults.push_back(std::string(what) + " asks for" + wrong);
    return false;
}

uint8_t* FilterHost::rowAt(int32 y, const char* what) {
    // A null row is skipped by both copying loops. If the stream failed, unfed_ makes call()
    // refuse the next Continue and ends the loop in run().
    uint8_t* row = stream_->row(y);
    // A stream's row is null once passed on (or once it failed, which ends the run); the
    // image's own rows are there as long as it has pixels.
    if (row == nullptr && stream_ != &imageRows_ && stream_->failed()) unfed_ = true;
    if (row == nullptr && stream_ != &imageRows_ && !stream_->failed())
        violations.push_back(std::string(what) + " asks for row " + std::to_string(y) +
                             " after the rows below it (this host hands the picture over top to bottom)");
    return row;
}

// Expects the former delivery to be committed: delivery_ is overwritten here, and the stream may
// pass on rows that its output would still need.
void FilterHost::deliver() {
    FilterRecord& r = *record_;
    Delivery& d = delivery_;
    if (stream_ != &imageRows_) {  // the rows above every request are done with
        // An empty rectangle counts as the picture's height, so it never holds the minimum down.
        // With input from row 5, output from row 4 and no mask, the rows above 4 are passed on.
        auto top = [this](const Rect& rect) { return rectEmpty(rect) ? image_.height : int32(rect.top); };
        const int32 lowest = std::min({top(r.inRect), top(r.outRect), top(r.maskRect)});
        if (!rectEmpty(r.inRect) || !rectEmpty(r.outRect)) stream_->passRowsAbove(lowest < 0 ? 0 : lowest);
    }
    if ((runActive_ || startCalled_) && (!rectEmpty(r.inRect) || !rectEmpty(r.outRect)))
        checkRequestForm("a request");
    d.active = true;
    // Keeps the request as served, for requestsMatchDelivery and commit, because the module writes
    // its next request over the same fields.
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

// Calling it again is harmless: with no delivery out it returns at once.
void FilterHost::commit() {
    Delivery& d = delivery_;
    if (!d.active) return;
    if (d.out.data && d.outHi >= d.outLo) {
        const int32 count = d.outHi - d.outLo + 1;
        const int32 width = d.outRect.right - d.outRect.left;
        // Worked out from the kept request and not read from the record, which the module may have
        // changed; it has to match the row length deliverPixels used.
        const size_t rowBytes = size_t(width) * count + size_t(profile_.rowPadding);
        for (int32 y = d.outRect.top; y < d.outRect.bottom; ++y) {
            const uint8_t* row = d.out.data + size_t(y - d.outRect.top) * rowBytes;
            uint8_t* target = rowAt(y, "outRect");
            if (target == nullptr) continue;
            target += size_t(d.outRect.left) * image_.planes;
            if (count == image_.planes) {
                memcpy(target, row, size_t(width) * count);
                continue;
            }
            // Writes only the planes that were asked for; the others keep their values in the
            // picture.
            for (int32 x = 0; x < width; ++x)
                memcpy(target + size_t(x) * image_.planes + d.outLo, row + size_t(x) * count, count);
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
    // Checked before the block is kept or freed, while a stray write in front of it can still be
    // seen.
    if (!guardedIntact(plane.data, plane.size)) {
        violations.push_back(std::string("a write before ") + what);
        guardedFree(plane.data, plane.size);  // not kept: its slack is spoilt
    } else if (keepSpares_ && spare_.size() < 8) {
        spare_.push_back(plane);
    } else {
        guardedFree(plane.data, plane.size);
    }
    plane = Plane{};
}

uint8_t* FilterHost::takeBlock(size_t size) {
    for (size_t i = 0; i < spare_.size(); ++i) {
        // Only an exact size will do, so that the guard stays right at the block's end. A reused
        // block keeps its former bytes; only a new one is filled with 0xEE.
        if (spare_[i].size != size) continue;
        uint8_t* block = spare_[i].data;
        spare_.erase(spare_.begin() + static_cast<std::ptrdiff_t>(i));
        return block;
    }
    return guardedAlloc(size, 0xEE);
}

}  // namespace host
