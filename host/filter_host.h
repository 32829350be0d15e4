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
#include "host_profile.h"
#include "host_suites.h"
#include "image.h"
#include "plugin_module.h"

namespace host {

struct RunOutcome {
    int16 result = noErr;
    int continueCalls = 0;
    bool ended = false;  // the module withdrew all three requests
};

// One run as the host saw it, from Start to its end, for an observer that checks the pixels.
struct RunEpisode {
    const PluginModule* module = nullptr;
    Image before;  // the picture when Start was called
    const Image* after = nullptr;
    FilterRecord context{};  // the record as Start left it: the area, planes, case, colours
    int16 result = noErr;    // the code the run ended with
    bool ended = false;      // the module ended it (rather than the host walking away)
    // The host changed the area or the picture's layout mid-run; `reach` bounds every area seen.
    bool disturbed = false;
    Rect reach{};
};

// The rows of the picture a host filters, as it reads and writes them. By default the host's
// own image; a picture that flows through the host top to bottom instead of lying whole in
// memory has a stream of its own: a module's row driver asks for its rows in that order, so
// only the rows it is working on need to be held.
class RowStream {
public:
    virtual ~RowStream() = default;
    // Row `y`, every plane, to read and write; null once the row has been passed on, or when
    // the stream failed before it (rows above the failure may still be handed over).
    virtual uint8_t* row(int32 y) = 0;
    // The rows above `y` are final: the host will not touch them again.
    virtual void passRowsAbove(int32 y) = 0;
    // The status: whether the stream can no longer hand over or take rows (its picture turned
    // out damaged, its output cannot be written). Once the module asks for a row the stream
    // cannot hand over, the host ends the run as a host ends a run it cannot feed:
    // advanceState answers an error, and no Continue follows.
    virtual bool failed() const = 0;
};

// What advanceState answers, and a run ends with, when the host cannot hand over the rows.
constexpr int16 kHostRowsFailed = -36;  // the classic I/O error

class FilterHost {
public:
    explicit FilterHost(const PluginModule& module, const HostProfile& profile = HostProfile());
    ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    FilterRecord& record() { return *record_; }
    HostSuites& suites() { return suites_; }
    Image& image() { return image_; }
    // How this host drives the module; callbacks and calling order follow it at every call,
    // the suites and the record's quirks once set with setProfile or setImage.
    HostProfile& profile() { return profile_; }
    void setProfile(const HostProfile& profile);

    // Takes the image and sets the record as a host would for it: planes, image size, mode,
    // the whole image as the filter area, and the filter case.
    void setImage(Image image, int16 filterCase);
    // From now on the image's rows come from `stream` (the image holds no pixels), which must
    // outlive the host; null goes back to the image's own. A request for a row already passed
    // on is a violation.
    void streamRows(RowStream* stream) { stream_ = stream ? stream : &imageRows_; }
    // Whether the run ended because the rows could not be had (RowStream::failed).
    bool rowsFailed() const { return stream_->failed(); }
    // Coordinates in the order of Rect: top, left, bottom, right (bottom and right exclusive).
    void setFilterRect(int16 top, int16 left, int16 bottom, int16 right);
    // The user's selection, turned into the filter area as the profile's host does it.
    void select(int16 top, int16 left, int16 bottom, int16 right);
    // The background colour in 16-bit channels, stored as the profile's host stores it.
    void setBackground(uint16 red, uint16 green, uint16 blue);

    // One call of the entry with the host's work around it. The result word starts at
    // `resultOnEntry`, to show that the module resets it.
    int16 call(int16 selector, int16 resultOnEntry = 0);
    // One run in the profile's calling order: Parameters (as the profile says, and never when
    // `sendParameters` is false), Prepare, Start, Continue while the profile's loop condition
    // holds, and Finish as the profile says. Between runs the host keeps, copies or drops the
    // module's records as the profile says.
    RunOutcome run(bool sendParameters = true);

    // Called at the end of every run through any FilterHost of the process; tests check the
    // pixels there.
    static std::function<void(const RunEpisode&)> runObserver;

    // The host-kept word and the result word of the last call.
    intptr_t data = 0;
    int16 result = 0;

    // What went wrong on the host's side of the boundary: requests outside the image or the
    // filter area, writes before a delivered buffer, a run that would not end.
    std::vector<std::string> violations;
    // Requests of a run that ask for other rates, paddings or planes than one whole row at full
    // resolution with edge replication. Not a fault of the host's kind: a module may legally
    // ask for that, ours never does.
    std::vector<std::string> requestFormFaults;
    // The module's own (Windows memory) handles the host dropped without being able to free
    // them, as a host that keeps no records does.
    std::vector<Handle> forgottenHandles;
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
    // The host's own work inside the module's calls (the rows it takes back and hands over in
    // advanceState and before Continue: decoding, compressing, writing), for a watcher that
    // times and blames the module's own code only: the milliseconds it has taken, and the
    // clock (clockMillis) when work under way began, 0 between.
    std::atomic<uint64_t> hostWorkMillis{0};
    std::atomic<uint64_t> hostWorkSince{0};
    static uint64_t clockMillis();

    // Asked at each abort poll: once it says the user has cancelled (a console's Ctrl-C), the
    // abort callback answers true, as a host's does once its cancel button is pressed.
    std::function<bool()> userCancelled;

    bool runActive() const { return runActive_; }
    // The profile's loop condition on the requests as they stand.
    bool loopContinues() const;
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
    uint8_t* rowAt(int32 y, const char* what);
    void applyRecordQuirks();
    void applyAreaQuirks();
    void applySuiteShape();
    void betweenRuns();
    void rebuildRecord();
    void beginEpisode();
    void watchEpisode();
    void endEpisode(bool endedByModule);
    bool checkRequestForm(const char* what);
    bool requestsMatchDelivery() const;
    Plane deliverPixels(const Rect& rect, int16 lo, int16 hi, const char* what, int32* rowBytes);
    Plane deliverMask(const Rect& rect, int32* rowBytes);
    bool checkRect(const Rect& rect, const char* what);
    void releasePlane(Plane& plane, const char* what);
    // Guarded blocks are kept for the next row of the same size: a run asks for the same sizes
    // row after row, and making a guarded block costs far more than filling it.
    uint8_t* takeBlock(size_t size);
    std::vector<Plane> spare_;
    bool keepSpares_ = true;

    const PluginModule& module_;
    FilterRecord* record_;
    HostSuites suites_;
    Image image_;
    struct ImageRows : RowStream {
        explicit ImageRows(Image& image) : image(image) {}
        uint8_t* row(int32 y) override { return image.at(0, y); }
        void passRowsAbove(int32) override {}
        bool failed() const override { return false; }
        Image& image;
    };
    ImageRows imageRows_{image_};
    RowStream* stream_ = &imageRows_;
    HostProfile profile_;
    Delivery delivery_;
    bool runActive_ = false;
    bool startCalled_ = false;
    // A row the module asked for could not be had from the stream: the run ends there. The
    // stream may fail earlier, decoding ahead; the module is told only when it asks for a row
    // beyond the failure, so a run over a damaged picture ends the same way every time.
    bool unfed_ = false;
    int runs_ = 0;
    RunEpisode episode_;
    bool episodeActive_ = false;
    Image startPicture_;  // for a host that discards a failed run's output
};

bool rectEmpty(const Rect& r);

}  // namespace host
