// A seeded, bounded stress run: each real module driven by random but well-formed-as-bytes host
// behaviour (odd records, odd suites, failing memory, calls in any order), with the invariants
// every host relies on checked after every call. A failure, or a crash, prints the command line
// that replays it: the seed in VELLOWAY_STRESS_SEED and the module's case as the test filter.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "display.h"
#include "module_fixture.h"
#include "pixels.h"

using namespace host;
using namespace testing_support;

namespace {

const int kIterationsPerModule = 1500;

// What the crash handler prints: enough to replay the failing iteration, and its calls so far.
char gWhere[160] = "stress run";
char gReplay[256] = "";
const std::string* gTrace = nullptr;

LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
    // Only faults; debug output and the like pass on.
    if ((info->ExceptionRecord->ExceptionCode & 0xC0000000u) != 0xC0000000u) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    // A checked build's modules stop with an illegal instruction where undefined behaviour or an
    // index out of bounds would have been.
    const char* what = code == EXCEPTION_ILLEGAL_INSTRUCTION
                           ? " (illegal instruction: a trap of the checked build?)"
                       : code == EXCEPTION_ACCESS_VIOLATION ? " (access violation)"
                                                            : "";
    fprintf(stderr, "\nFATAL: exception %#lx%s at %p during %s\n%s\n", static_cast<unsigned long>(code), what,
            info->ExceptionRecord->ExceptionAddress, gWhere, gReplay);
    if (gTrace) fprintf(stderr, "%s\n", gTrace->c_str());
    fflush(stderr);
    ExitProcess(3);
}

uint32_t seedFromEnvironment() {
    const char* s = getenv("VELLOWAY_STRESS_SEED");
    if (s && *s) return static_cast<uint32_t>(strtoul(s, nullptr, 0));
    return 0x5EED2026u;
}

// FNV-1a: each module's stream of seeds depends on its name the same way with every tool chain.
uint32_t nameHash(const char* name) {
    uint32_t h = 2166136261u;
    for (; *name; ++name) h = (h ^ uint8_t(*name)) * 16777619u;
    return h;
}

// The seed and this test case, as the arguments that run them again.
std::string replayCommand(uint32_t seed) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return "replay with VELLOWAY_STRESS_SEED=" + std::to_string(seed) +
           " stress_tests.exe --gtest_filter=" + test->test_suite_name() + "." + test->name();
}

const int16 kKnownCodes[] = {noErr, memFullErr, userCanceledErr, filterBadParameters, errScratchUnavailable};

class StressHost {
public:
    StressHost(const PluginModule& module, SeededRandom& random, std::string& trace)
        : rnd_(random), trace_(trace), host_(module) {
        host_.requestsWithinArea = false;
    }

    void configure() {
        // A real host's way of driving a filter, then perturbed.
        const std::vector<HostProfile>& profiles = hostProfiles();
        host_.setProfile(profiles[size_t(rnd_.below(int32_t(profiles.size())))]);
        FilterRecord& r = host_.record();
        // The picture: mostly small, sometimes a long row or a tall column, now and then as tall
        // as 16-bit coordinates go.
        int32 w = rnd_.range(1, 24), h = rnd_.range(1, 24);
        const int shape = rnd_.range(0, 19);
        if (shape == 0) w = rnd_.pick({1000, 4096, 32767});
        if (shape == 1) h = rnd_.pick({300, 2000});
        if (shape == 2) w = h = 1;
        const bool tallest = rnd_.range(0, 199) == 0;
        if (tallest) w = 1, h = 32767;
        const int32 planes = rnd_.range(0, 8);
        Image img(w, h, planes);
        for (uint8_t& b : img.pixels) b = static_cast<uint8_t>(rnd_.next());
        if (rnd_.chance(40)) {
            img.mask.resize(size_t(w) * h);
            for (uint8_t& b : img.mask) b = static_cast<uint8_t>(rnd_.next());
        }
        host_.setImage(img, static_cast<int16>(rnd_.range(-1, 8)));
        r.haveMask = static_cast<Boolean>(rnd_.chance(50) ? 1 : 0);
        if (rnd_.chance(30)) r.outLayerPlanes = static_cast<int16>(rnd_.range(-2, 9));
        const uint16 extremes[] = {0, 1, 0x7FFF, 0x8000, 0xFF00, 0xFFFF};
        r.background = {rnd_.pick(extremes), rnd_.pick(extremes), static_cast<uint16>(rnd_.next())};
        randomArea();
        if (tallest) {  // an area that ends on the last row there is
            const Rect& a = r.filterRect;
            host_.setFilterRect(static_cast<int16>(std::max(0, 32767 - rnd_.range(1, 3000))), a.left, 32767,
                                a.right);
        }

        // The suites: around the versions and counts we accept, with holes.
        HostSuites& s = host_.suites();
        if (rnd_.chance(40)) s.buffer.bufferProcsVersion = static_cast<int16>(rnd_.range(-1, 3));
        if (rnd_.chance(40)) s.buffer.numBufferProcs = static_cast<int16>(rnd_.range(-1, 9));
        if (rnd_.chance(15)) s.buffer.spaceProc = nullptr;
        if (rnd_.chance(10)) s.buffer.lockProc = nullptr;
        if (rnd_.chance(40)) s.handle.handleProcsVersion = static_cast<int16>(rnd_.range(-1, 2));
        if (rnd_.chance(40)) s.handle.numHandleProcs = static_cast<int16>(rnd_.range(-1, 9));
        if (rnd_.chance(10)) s.handle.setSizeProc = nullptr;
        if (rnd_.chance(10)) s.handle.lockProc = nullptr;
        if (rnd_.chance(10)) s.handle.unlockProc = nullptr;
        if (rnd_.chance(20)) r.bufferProcs = nullptr;
        if (rnd_.chance(20)) r.handleProcs = nullptr;

        // Failures at random points of both memory sources and of the callbacks.
        for (Op op : {Op::BufferAllocate, Op::BufferLock, Op::HandleNew, Op::HandleLock, Op::GlobalAlloc,
                      Op::GlobalLock, Op::AdvanceState, Op::Abort})
            if (rnd_.chance(25)) ledger().rule(op).chance = static_cast<uint32_t>(rnd_.range(300, 9000));
        if (rnd_.chance(50)) host_.profile().advanceState = rnd_.chance(70);
        host_.profile().failedAdvance =
            rnd_.pick({FailedAdvance::LeaveBuffers, FailedAdvance::TakeBuffersAway,
                       FailedAdvance::FreeLeavingPointers});
        if (rnd_.chance(30)) host_.profile().progress = rnd_.chance(85);
        if (rnd_.chance(30)) host_.profile().abort = rnd_.chance(85);
        if (rnd_.chance(10)) host_.profile().dropsParametersEveryCall = true;
        host_.profile().advanceFailCode = rnd_.pick({int16(-1), int16(-108), int16(1), int16(-30001)});
        trace_ += describeSetup(img);
    }

    void randomArea() {
        const Image& img = host_.image();
        const int32 w = img.width, h = img.height;
        int32 left = rnd_.range(0, w), right = rnd_.range(0, w);
        int32 top = rnd_.range(0, h), bottom = rnd_.range(0, h);
        if (rnd_.chance(60)) {
            if (left > right) std::swap(left, right);
            if (top > bottom) std::swap(top, bottom);
        }
        if (rnd_.chance(15)) left = 0, right = w, top = 0, bottom = h;
        host_.setFilterRect(static_cast<int16>(top), static_cast<int16>(left), static_cast<int16>(bottom),
                            static_cast<int16>(right));
    }

    int16 randomSelector() {
        // Mostly what hosts send, in roughly the order they send it; now and then anything.
        if (host_.runActive() && rnd_.chance(80)) return filterSelectorContinue;
        const int16 any[] = {filterSelectorParameters,
                             filterSelectorPrepare,
                             filterSelectorStart,
                             filterSelectorStart,
                             filterSelectorContinue,
                             filterSelectorFinish,
                             int16(6),
                             int16(-1),
                             int16(32767)};
        // About opens a real box, closed at once by the test's closer (without a display it
        // answers an error at once); a few per module suffice.
        if (rnd_.range(0, 999) < 2) return filterSelectorAbout;
        return rnd_.pick(any);
    }

    // One call and every invariant after it.
    void call(int16 selector) {
        // A host may move the filter area between runs, and a careless one even mid-run;
        // requests already out stay as they were.
        if (selector == filterSelectorPrepare && !host_.runActive() && rnd_.chance(20)) randomArea();
        if (rnd_.chance(3)) randomArea();
        // Some hosts do not keep the parameters handle; the one they forget stays theirs.
        if (rnd_.chance(3) && host_.record().parameters) {
            forgotten_.push_back(host_.record().parameters);
            host_.record().parameters = nullptr;
        }
        const int16 before = static_cast<int16>(rnd_.next());
        trace_ += " " + std::to_string(selector);
        const int16 result = host_.call(selector, before);
        trace_ += "=" + std::to_string(result);

        if (selector == filterSelectorAbout) {
            EXPECT_EQ(result, aboutAnswerHere()) << "About did not answer as it must here";
        } else {
            const bool known =
                std::find(std::begin(kKnownCodes), std::end(kKnownCodes), result) != std::end(kKnownCodes) ||
                result == host_.profile().advanceFailCode;
            EXPECT_TRUE(known) << "unexpected result " << result;
        }
        Handle globals = dataHandle(host_);
        if (globals && host_.suites().handleLive(globals)) {
            EXPECT_EQ(host_.suites().handleLocks(globals), 0) << "globals left locked";
        }
        EXPECT_TRUE(noMisuse(host_));

        // A run ends within its height and two more Continue calls that reached the driver; when
        // the host moves the area mid-run, within the tallest area it has seen.
        const Rect& a = host_.record().filterRect;
        tallest_ = std::max<int32>(tallest_, a.bottom - a.top);
        if (selector == filterSelectorStart) continues_ = 0;
        if (selector == filterSelectorContinue && host_.runActive() && result != memFullErr) {
            ++continues_;
            EXPECT_LE(continues_, tallest_ + 2) << "a run that does not end";
        }
        if (!host_.runActive()) continues_ = 0, tallest_ = std::max<int32>(a.bottom - a.top, 0);
    }

    // The host is done with the module and says so with Finish; then only the records the host
    // keeps (the globals, the parameters, and any parameters it forgot) may remain.
    void drop() {
        ledger().clearFaults();
        call(filterSelectorFinish);
        EXPECT_TRUE(host_.suites().liveBuffers().empty()) << "host buffers not given back";
        std::vector<Handle> kept = forgotten_;
        kept.insert(kept.end(), host_.forgottenHandles.begin(), host_.forgottenHandles.end());
        kept.push_back(dataHandle(host_));
        kept.push_back(host_.record().parameters);
        size_t records = 0;
        for (const auto& h : host_.suites().liveHandles())
            records += std::find(kept.begin(), kept.end(), h.first) != kept.end();
        EXPECT_EQ(host_.suites().liveHandles().size(), records) << "a handle not given back";
        // Windows blocks may only back fallback handles: two blocks for each record kept.
        size_t fallbackBlocks = 0;
        for (Handle k : kept) {
            if (k && !host_.suites().handleLive(k)) fallbackBlocks += 2;
        }
        EXPECT_EQ(MemoryHooks::liveBlocks().size(), fallbackBlocks) << "Windows memory not given back";
    }

    FilterHost& host() { return host_; }

private:
    std::string describeSetup(const Image& img) {
        const FilterRecord& r = host_.record();
        std::ostringstream s;
        s << "host " << host_.profile().name << ", " << img.width << "x" << img.height << "x" << img.planes
          << " case " << r.filterCase << " area (" << r.filterRect.left << "," << r.filterRect.top << ")-("
          << r.filterRect.right << "," << r.filterRect.bottom << ") mask " << int(r.haveMask) << " layer "
          << r.outLayerPlanes << " buffers " << (r.bufferProcs ? r.bufferProcs->bufferProcsVersion : -9)
          << "/" << (r.bufferProcs ? r.bufferProcs->numBufferProcs : -9) << " handles "
          << (r.handleProcs ? r.handleProcs->handleProcsVersion : -9) << "/"
          << (r.handleProcs ? r.handleProcs->numHandleProcs : -9) << " calls:";
        return s.str();
    }

    SeededRandom& rnd_;
    std::string& trace_;
    FilterHost host_;
    int continues_ = 0;
    int32 tallest_ = 0;
    std::vector<Handle> forgotten_;
};

class StressTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StressTest, SurvivesRandomHostsWithEveryInvariantKept) {
    const uint32_t seed = seedFromEnvironment();
    SetUnhandledExceptionFilter(reportCrash);
    AddVectoredExceptionHandler(1, reportCrash);
    DialogCloser closer;
    const std::string replay = replayCommand(seed);
    snprintf(gReplay, sizeof gReplay, "%s", replay.c_str());
    SeededRandom master(seed ^ nameHash(GetParam()));
    for (int iteration = 0; iteration < kIterationsPerModule; ++iteration) {
        const uint32_t iterationSeed = master.next();
        snprintf(gWhere, sizeof gWhere, "module %s, seed %#x, iteration %d (seed %#x)", GetParam(), seed,
                 iteration, iterationSeed);
        SCOPED_TRACE(gWhere);
        resetLedger();
        SeededRandom rnd(iterationSeed);
        ledger().seed(iterationSeed);
        std::string trace;
        gTrace = &trace;
        {
            StressHost h(module(GetParam()), rnd, trace);
            h.configure();
            const int calls = rnd.range(1, 40);
            for (int i = 0; i < calls; ++i) h.call(h.randomSelector());
            // Most hosts then finish what they started.
            if (rnd.chance(70))
                while (h.host().runActive()) h.call(filterSelectorContinue);
            h.drop();
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << replay << "\n" << trace;
            return;
        }
    }
}

// The mixing is FNV-1a as published (its check value for "a"), not whatever this tool chain hashes.
TEST(StressSeed, MixesTheModuleNameTheSameEverywhere) { EXPECT_EQ(nameHash("a"), 0xE40C292Cu); }

INSTANTIATE_TEST_SUITE_P(AllModules, StressTest, ::testing::ValuesIn(kModuleNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
