// Hosts that do what no host should, each the smallest case of a fault a random host found:
// the module must end the run, keep its requests inside the image and give everything back.
#include "module_fixture.h"
#include "pixels.h"

using namespace host;
using namespace testing_support;

namespace {

// Runs each test against one module, named by the parameter, in a host of its own. Whatever a test
// does to the run, TearDown still demands that nothing is left behind, so a test need not repeat
// that check.
class HostileHostTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        resetLedger();
        h_.reset(new FilterHost(module(GetParam())));
    }
    // The leftovers are checked while the host still exists; after the reset, h() would
    // dereference null.
    void TearDown() override {
        EXPECT_TRUE(nothingLeftBehind(h()));
        h_.reset();
    }
    FilterHost& h() { return *h_; }
    // A failed ASSERT here returns from this helper only; the test body carries on after it.
    void startRun() {
        ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
        ASSERT_EQ(h().call(filterSelectorStart), noErr);
    }
    std::unique_ptr<FilterHost> h_;
};

// Five rows in, the area is cut to two, so the run is already past its new end.
TEST_P(HostileHostTest, AnAreaThatShrinksMidRunStillEndsTheRun) {
    h().setImage(noise(6, 12, 3, 1), filterCaseFlatImageNoSelection);
    h().requestsWithinArea = false;
    startRun();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(h().call(filterSelectorContinue), noErr);
    h().setFilterRect(0, 0, 6, 2);
    int more = 0;
    // The cap of 20 turns a run that never ends into a failure instead of a hang.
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
    h().setFilterRect(0, 3, 6, 3);  // no rows left
    EXPECT_EQ(h().call(filterSelectorContinue), noErr);
    EXPECT_FALSE(h().runActive());
    // The streamed front() is evaluated only when the expectation fails, so it is never taken from
    // an empty list.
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
        h().setFilterRect(0, 0, 4, 6);
        startRun();
        ASSERT_EQ(h().call(filterSelectorContinue), noErr);
        // At three planes the delivered row is 4 * 3 = 12 bytes, while the area now spans 20 * 3 =
        // 60; a kernel that trusted the new width would run 48 bytes past the row.
        h().setFilterRect(0, 0, 20, 6);
        if (c.prepareAgain) {
            ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
        }
        if (c.failAdvance) ledger().rule(Op::AdvanceState).failAt = 3;
        // The result is left unchecked because in the second case advanceState may fail here.
        h().call(filterSelectorContinue);
        while (h().runActive()) h().call(filterSelectorContinue);
        EXPECT_TRUE(h().violations.empty());
        EXPECT_EQ(h().call(filterSelectorFinish), noErr);
    }
}

// Seven rows, 32760 to 32766, give seven masks. The last window starts two rows above its row, at
// 32764, and must stop at 32767: a bottom any further down would not fit in an int16.
TEST_P(HostileHostTest, MaskWindowsAtTheInt16LimitStayInsideTheArea) {
    Image img(1, 32767, 3);
    img.mask.assign(32767, 0x80);
    h().setImage(img, filterCaseFlatImageWithSelection);
    h().setFilterRect(0, 32760, 1, 32767);
    ASSERT_EQ(h().run().result, noErr);
    ASSERT_EQ(h().deliveredMasks.size(), 7u);
    const Rect& last = h().deliveredMasks.back();
    EXPECT_EQ(last.top, 32767 - 3);
    EXPECT_EQ(last.bottom, 32767);
}

TEST_P(HostileHostTest, BuffersTakenAwayAfterAFailedAdvanceStateAreNotTouched) {
    h().setImage(noise(5, 6, 3, 4), filterCaseFlatImageNoSelection);
    h().offers().dropBuffersOnFailure = true;
    ledger().rule(Op::AdvanceState).failAt = 3;
    const RunOutcome out = h().run();
    // The host's own failure code comes back unchanged.
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(h().progress.size(), 3u);  // the extra step still reports and advances
}

TEST_P(HostileHostTest, AParametersHandleDroppedMidRunEndsTheRunWithNothingLeft) {
    h().setImage(noise(5, 6, 3, 4), filterCaseFlatImageNoSelection);
    startRun();
    ASSERT_EQ(h().call(filterSelectorContinue), noErr);
    h().record().parameters = nullptr;
    EXPECT_EQ(h().call(filterSelectorContinue), noErr);
    EXPECT_FALSE(h().runActive());
    // The module has put a new handle in the record by the time the run ends.
    EXPECT_NE(h().record().parameters, nullptr);
}

TEST_P(HostileHostTest, ARunTheHostAbandonsIsGivenBackAtTheNextStartOrAtFinish) {
    h().setImage(noise(5, 6, 3, 4), filterCaseFlatImageNoSelection);
    startRun();
    ASSERT_EQ(h().call(filterSelectorContinue), noErr);
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);  // Prepare in the middle of a run
    ASSERT_EQ(h().call(filterSelectorStart), noErr);     // and Start again
    // One run holds 11 buffers; 22 here would mean that Start had left the abandoned run's buffers
    // allocated.
    EXPECT_EQ(h().suites().liveBuffers().size(), 11u);
    EXPECT_EQ(h().call(filterSelectorFinish), noErr);
}

INSTANTIATE_TEST_SUITE_P(AllModules, HostileHostTest, ::testing::ValuesIn(kModuleNames));

}  // namespace
