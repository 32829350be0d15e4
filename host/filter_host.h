// Our stand-in for a filter host: it owns an image and the module's records, calls the entry
// point, and between calls does what a host does: delivers the requested rows into guarded
// buffers, writes the output back and ends the run when the module withdraws its requests.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "call_ledger.h"
#include "host_api.h"
#include "host_suites.h"
#include "plugin_module.h"

namespace host {

// Planes interleaved, one byte a plane; an optional mask of one byte a pixel.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> mask;

    Image() = default;
    Image(int32_t w, int32_t h, int32_t p) : width(w), height(h), planes(p), pixels(size_t(w) * h * p) {}
    uint8_t* at(int32_t x, int32_t y) { return pixels.data() + (size_t(y) * width + x) * planes; }
    const uint8_t* at(int32_t x, int32_t y) const {
        return pixels.data() + (size_t(y) * width + x) * planes;
    }
};

struct HostOffers {
    bool advanceState = true;
    bool progress = true;
    bool abort = true;
    int16 advanceFailCode = -1;  // what a failing advanceState answers
    bool dropBuffersOnFailure = false;  // a failing advanceState takes the buffers away
};

struct RunOutcome {
    int16 result = noErr;
    int continueCalls = 0;
    bool ended = false;  // the module withdrew all three requests
};

class FilterHost {
public:
    explicit FilterHost(const PluginModule& module);
    ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    FilterRecord& record() { return *record_; }
    HostSuites& suites() { return suites_; }
    Image& image() { return image_; }
    HostOffers& offers() { return offers_; }

    // Takes the image and sets the record as a host would for it: planes, image size, mode,
    // the whole image as the filter area, and the filter case.
    void setImage(Image image, int16 filterCase);
    void setFilterRect(int16 left, int16 top, int16 right, int16 bottom);

    // One call of the entry with the host's work around it. The result word starts at
    // `resultOnEntry`, to show that the module resets it.
    int16 call(int16 selector, int16 resultOnEntry = 0);
    // Parameters (optional), Prepare, Start, Continue until the run ends, Finish after success.
    RunOutcome run(bool sendParameters = true);

    // The host-kept word and the result word of the last call.
    intptr_t data = 0;
    int16 result = 0;

    // What went wrong on the host's side of the boundary: requests outside the image or the
    // filter area, writes before a delivered buffer, a run that would not end.
    std::vector<std::string> violations;
    // Progress reports in order.
    std::vector<std::pair<int32, int32>> progress;
    // Rows the module asked for, as host rows, in order of delivery, and the mask window
    // delivered with each.
    std::vector<int32> deliveredRows;
    std::vector<Rect> deliveredMasks;
    // Whether a request outside the current filter area counts as a violation. A host that
    // moves the area while requests are out turns this off: only the image bounds hold then.
    bool requestsWithinArea = true;
    // Called at each progress report, before it is recorded; tests look at the buffers then.
    std::function<void(int32 done, int32 total)> onProgress;

    // The selector of the call into the module under way (-1 between calls) and how many calls
    // have begun, for watchers on other threads: a crash report, a time limit.
    std::atomic<int> selectorInCall{-1};
    std::atomic<uint32_t> callsBegun{0};

    bool runActive() const { return runActive_; }
    // Drops the module's records as a host does when it unloads the module.
    void dropRecords();

private:
    struct Plane {
        uint8_t* data = nullptr;
        size_t size = 0;
    };
    struct Delivery {
        bool active = false;
        Rect inRect{}, outRect{}, maskRect{};
        int16 inLo = 0, inHi = -1, outLo = 0, outHi = -1;
        Plane in, out, mask;
    };

    static Boolean VW_CDECL abortCallback();
    static void VW_CDECL progressCallback(int32 done, int32 total);
    static int16 VW_CDECL advanceCallback();

    void deliver();
    void commit();
    bool requestsMatchDelivery() const;
    Plane deliverPixels(const Rect& rect, int16 lo, int16 hi, const char* what, int32* rowBytes);
    Plane deliverMask(const Rect& rect, int32* rowBytes);
    bool checkRect(const Rect& rect, const char* what);
    void releasePlane(Plane& plane, const char* what);
    // Guarded blocks are kept for the next row of the same size: a run asks for the same sizes
    // row after row, and making a guarded block costs far more than filling it.
    uint8_t* takeBlock(size_t size);
    std::vector<Plane> spare_;

    const PluginModule& module_;
    FilterRecord* record_;
    HostSuites suites_;
    Image image_;
    HostOffers offers_;
    Delivery delivery_;
    bool runActive_ = false;
};

bool rectEmpty(const Rect& r);

}  // namespace host
