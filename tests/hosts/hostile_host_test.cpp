// Hosts that do what no host should, each the smallest case of a fault a random host found:
// the module must end the run, keep its requests inside the image and give everything back.
#include <string.h>

#include "module_fixture.h"
#include "pixels.h"
#include "run_oracle.h"

using namespace host;
using namespace testing_support;

namespace {

class HostileHostTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        resetLedger();
        h_.reset(new FilterHost(module(GetParam())));
    }
    void TearDown() override {
        EXPECT_TRUE(nothingLeftBehind(h()));
        h_.reset();
    }
    FilterHost& h() { return *h_; }
    void startRun() {
        ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
        ASSERT_EQ(h().call(filterSelectorStart), noErr);
    }
    std::unique_ptr<FilterHost> h_;
};

TEST_P(HostileHostTest, AnAreaThatShrinksMidRunStillEndsTheRun) {
    h().setImage(noise(6, 12, 3, 1), filterCaseFlatImageNoSelection);
    h().requestsWithinArea = false;
    startRun();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(h().call(filterSelectorContinue), noErr);
    h().setFilterRect(0, 0, 2, 6);
    int more = 0;
    while (h().runActive() && more < 20) {
        h().call(filterSelectorContinue);
        ++more;
    }
    EXPECT_FALSE(h().runActive());
    EXPECT_LE(more, 2);
}

TEST_P(HostileHostTest, AnAreaEmptiedMidRunEndsTheRunWithoutAskingForARowOutsideIt) {
    h().setImage(noise(6, 8, 3, 1), filterCaseFlatImageNoSelection);
    h().requestsWithinArea = false;
    startRun();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(h().call(filterSelectorContinue), noErr);
    h().setFilterRect(3, 0, 3, 6);  // no rows left
    EXPECT_EQ(h().call(filterSelectorContinue), noErr);
    EXPECT_FALSE(h().runActive());
    EXPECT_TRUE(h().violations.empty()) << h().violations.front();
}

// The row in hand was delivered four pixels wide; the kernel may cover no more than that,
// whatever the host has done to the area since.
TEST_P(HostileHostTest, TheKernelCoversTheRowAsDeliveredWhenTheAreaGrowsMidRun) {
    struct Case {
        const char* what;
        bool prepareAgain;
        bool failAdvance;
    };
    for (const Case& c : {Case{"Prepare measures a wider area mid-run", true, false},
                          Case{"advanceState fails after the area grew", false, true}}) {
        SCOPED_TRACE(c.what);
        resetLedger();
        const Image original = noise(20, 6, 3, 5);
        h().setImage(original, filterCaseFlatImageWithSelection);
        h().requestsWithinArea = false;
        h().setFilterRect(0, 0, 6, 4);
        startRun();
        ASSERT_EQ(h().call(filterSelectorContinue), noErr);
        h().setFilterRect(0, 0, 6, 20);
        if (c.prepareAgain) {
            ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
        }
        if (c.failAdvance) ledger().rule(Op::AdvanceState).failAt = 3;
        h().call(filterSelectorContinue);
        while (h().runActive()) h().call(filterSelectorContinue);
        EXPECT_TRUE(h().violations.empty());
        EXPECT_EQ(h().call(filterSelectorFinish), noErr);
    }
}

TEST_P(HostileHostTest, MaskWindowsAtTheInt16LimitStayInsideTheArea) {
    Image img(1, 32767, 3);
    img.mask.assign(32767, 0x80);
    h().setImage(img, filterCaseFlatImageWithSelection);
    h().setFilterRect(32760, 0, 32767, 1);
    ASSERT_EQ(h().run().result, noErr);
    ASSERT_EQ(h().deliveredMasks.size(), 7u);
    const Rect& last = h().deliveredMasks.back();
    EXPECT_EQ(last.top, 32767 - 3);
    EXPECT_EQ(last.bottom, 32767);
}

TEST_P(HostileHostTest, BuffersTakenAwayAfterAFailedAdvanceStateAreNotTouched) {
    h().setImage(noise(5, 6, 3, 4), filterCaseFlatImageNoSelection);
    h().profile().failedAdvance = FailedAdvance::TakeBuffersAway;
    ledger().rule(Op::AdvanceState).failAt = 3;
    const RunOutcome out = h().run();
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(h().progress.size(), 3u);  // the extra step still reports and advances
}

// Hosts that behave legally but unusually. Each gets a complete, correct run, or, when its
// advanceState fails, its own code back with nothing held and no row touched after the failure.
TEST_P(HostileHostTest, UnusualHostsGetACompleteRunOrTheirCodeWithNothingHeld) {
    struct Case {
        const char* what;
        void (*setUp)(FilterHost& h);
        int16 result;
    };
    const Case cases[] = {
        {"parameters kept from no call to the next",
         [](FilterHost& h) { h.profile().dropsParametersEveryCall = true; }, noErr},
        {"parameters dropped in the middle of the run",
         [](FilterHost& h) {
             h.onProgress = [&h](int32 done, int32) {
                 if (done != 3 || h.record().parameters == nullptr) return;
                 h.suites().dispose(h.record().parameters);
                 h.record().parameters = nullptr;
             };
         },
         noErr},
        {"buffer ids counted from 0",
         [](FilterHost& h) {
             HostProfile p = h.profile();
             p.bufferIds = BufferIds::CountFromZero;
             h.setProfile(p);
         },
         noErr},
        {"buffers freed, pointers left, when advanceState fails",
         [](FilterHost& h) {
             h.profile().failedAdvance = FailedAdvance::FreeLeavingPointers;
             ledger().rule(Op::AdvanceState).failAt = 5;
         },
         -1},
        {"the last row written back after a failed advanceState",
         [](FilterHost& h) {
             h.profile().failedAdvance = FailedAdvance::LeaveBuffers;
             ledger().rule(Op::AdvanceState).failAt = 5;
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetLedger();
        FilterHost h(module(GetParam()));
        const Image before = noise(20, 9, 3, 7);
        h.setImage(before, filterCaseFlatImageNoSelection);
        h.setBackground(51400, 25600, 12900);
        c.setUp(h);
        const RunOutcome out = h.run();
        EXPECT_EQ(out.result, c.result);
        EXPECT_TRUE(out.ended);
        const ModuleFacts* facts = factsOf(GetParam());
        ASSERT_NE(facts, nullptr) << GetParam() << " has no formula in module_facts.h";
        const Image want = expectedImage(*facts, before, h.record());
        for (int32_t y = 0; y < before.height; ++y) {
            const bool filtered = memcmp(h.image().at(0, y), want.at(0, y), 60) == 0;
            const bool untouched = memcmp(h.image().at(0, y), before.at(0, y), 60) == 0;
            // A complete run filters every row; a failed one leaves each row one or the other.
            EXPECT_TRUE(filtered || (c.result != noErr && untouched)) << "row " << y;
        }
        EXPECT_TRUE(nothingLeftBehind(h));
        EXPECT_EQ(h.suites().liveHandles().size(), 2u) << "the globals and the parameters";
    }
}

// A data word restored from another process names a handle this host's suite does not know.
// The module cannot tell it from a live one; the host's lock answers null, and the call fails
// with nothing made, held or touched.
TEST_P(HostileHostTest, AStaleDataWordFailsTheCallWithNothingTouched) {
    const Image before = noise(6, 5, 3, 9);
    h().setImage(before, filterCaseFlatImageNoSelection);
    static char* staleMaster = nullptr;
    h().data = reinterpret_cast<intptr_t>(&staleMaster);
    EXPECT_EQ(h().call(filterSelectorPrepare), memFullErr);
    EXPECT_EQ(h().call(filterSelectorStart), memFullErr);
    EXPECT_TRUE(h().suites().liveHandles().empty());
    EXPECT_TRUE(h().suites().liveBuffers().empty());
    EXPECT_EQ(h().image().pixels, before.pixels);
    ASSERT_FALSE(h().suites().misuse.empty());  // the host saw a lock of a handle it never made
    h().suites().misuse.clear();
    h().data = 0;
}

TEST_P(HostileHostTest, ARunTheHostAbandonsIsGivenBackAtTheNextStartOrAtFinish) {
    h().setImage(noise(5, 6, 3, 4), filterCaseFlatImageNoSelection);
    startRun();
    ASSERT_EQ(h().call(filterSelectorContinue), noErr);
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);  // Prepare in the middle of a run
    ASSERT_EQ(h().call(filterSelectorStart), noErr);    // and Start again
    EXPECT_EQ(h().suites().liveBuffers().size(), 11u);
    EXPECT_EQ(h().call(filterSelectorFinish), noErr);
}

INSTANTIATE_TEST_SUITE_P(AllModules, HostileHostTest, ::testing::ValuesIn(kModuleNames), moduleCaseName);

}  // namespace
