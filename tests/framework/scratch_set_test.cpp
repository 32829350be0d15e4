// The scratch set: planned at Prepare and announced in bufferSpace, obtained whole at Start
// or not at all, and given back in order to whoever supplied each buffer.
#include "module_fixture.h"
#include "pixels.h"

using namespace host;
using namespace testing_support;

namespace {

const int kBuffers = 11;

class ScratchSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLedger();
        h_.reset(new FilterHost(module("Rowveil")));
    }
    void TearDown() override {
        EXPECT_TRUE(nothingLeftBehind(h()));
        h_.reset();
    }
    FilterHost& h() { return *h_; }
    std::unique_ptr<FilterHost> h_;
};

TEST_F(ScratchSetTest, BufferSpaceAndTheFirstBufferFollowTheAreasSize) {
    struct Case {
        int32 width, height;
        int32 bufferSpace, firstBuffer;
    };
    // S = max(2 * (max(w, h) + 4), 3w + 2184); first buffer 4S; bufferSpace 4S + 1128.
    const Case cases[] = {
        {640, 480, 17544, 16416},  // S = 4104, the width term
        {10, 3000, 25160, 24032},  // S = 6008, the height term
        {0, 0, 9864, 8736},        // S = 2184
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        resetLedger();
        h().setImage(Image(c.width ? c.width : 1, c.height ? c.height : 1, 1),
                     filterCaseFlatImageNoSelection);
        h().setFilterRect(0, 0, static_cast<int16>(c.height), static_cast<int16>(c.width));
        ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
        EXPECT_EQ(h().record().bufferSpace, c.bufferSpace);
        ASSERT_EQ(h().call(filterSelectorStart), noErr);
        ASSERT_GE(ledger().callsOf(Op::BufferAllocate).size(), 1u);
        EXPECT_EQ(ledger().callsOf(Op::BufferAllocate)[0].arg0, c.firstBuffer);
        while (h().runActive()) h().call(filterSelectorContinue);
    }
}

// Buffer k cannot be had from either source: the host refuses to allocate it and so does
// Windows, or, with no usable buffer suite, Windows refuses it directly.
TEST_F(ScratchSetTest, AnyBufferThatCannotBeHadFailsTheStartAndEverythingGoesBack) {
    for (bool hostSuite : {true, false}) {
        for (int k = 1; k <= kBuffers; ++k) {
            SCOPED_TRACE(std::string(hostSuite ? "host suite" : "Windows only") + ", buffer " +
                         std::to_string(k));
            resetLedger();
            h().suites().restoreDefaults();
            h().setImage(noise(5, 4, 1, 3), filterCaseFlatImageNoSelection);
            ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
            if (hostSuite) {
                ledger().rule(Op::BufferAllocate).failAt = k;
                ledger().rule(Op::GlobalAlloc).failAt = 1;  // that buffer's fallback
            } else {
                h().suites().buffer.numBufferProcs = 4;
                ledger().rule(Op::GlobalAlloc).failAt = k;
            }
            ledger().clearCalls();
            const RunOutcome out = h().run(false);
            EXPECT_EQ(out.result, errScratchUnavailable);
            EXPECT_EQ(out.continueCalls, 0);
            EXPECT_TRUE(h().deliveredRows.empty());
            EXPECT_EQ(ledger().count(Op::AdvanceState), 0u);
            const FilterRecord& r = h().record();
            for (const Rect& rect : {r.inRect, r.outRect, r.maskRect})
                EXPECT_TRUE(rect.top == 0 && rect.left == 0 && rect.bottom == 0 && rect.right == 0);

            // Every buffer was asked for, and each one obtained went back in order 1..11.
            std::vector<intptr_t> obtained, freed;
            if (hostSuite) {
                EXPECT_EQ(ledger().count(Op::BufferAllocate), size_t(kBuffers));
                for (const Call& c : ledger().callsOf(Op::BufferAllocate))
                    if (c.ret == noErr) obtained.push_back(c.arg1);
                for (const Call& c : ledger().callsOf(Op::BufferFree)) freed.push_back(c.arg0);
                EXPECT_EQ(ledger().count(Op::BufferUnlock), size_t(kBuffers - 1));
            } else {
                EXPECT_EQ(ledger().count(Op::GlobalAlloc), size_t(kBuffers));
                for (const Call& c : ledger().callsOf(Op::GlobalAlloc))
                    if (c.ret) obtained.push_back(c.ret);
                for (const Call& c : ledger().callsOf(Op::GlobalFree)) freed.push_back(c.arg0);
            }
            EXPECT_EQ(obtained.size(), size_t(kBuffers - 1));
            EXPECT_EQ(freed, obtained);

            // The slots are empty: the Finish that follows gives nothing back a second time.
            ledger().clearCalls();
            EXPECT_EQ(h().call(filterSelectorFinish), noErr);
            EXPECT_EQ(ledger().count(Op::BufferFree) + ledger().count(Op::GlobalFree), 0u);
        }
    }
}

TEST_F(ScratchSetTest, AStartThatComesAgainMidRunGivesTheFirstSetBack) {
    h().setImage(noise(5, 6, 1, 3), filterCaseFlatImageNoSelection);
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    ASSERT_EQ(h().call(filterSelectorStart), noErr);
    ASSERT_EQ(h().call(filterSelectorContinue), noErr);
    ASSERT_EQ(h().call(filterSelectorStart), noErr);
    EXPECT_EQ(h().suites().liveBuffers().size(), size_t(kBuffers));
    EXPECT_EQ(ledger().count(Op::BufferFree), size_t(kBuffers));
    // And a Finish on a run the host gave up on gives the second set back.
    EXPECT_EQ(h().call(filterSelectorFinish), noErr);
    EXPECT_EQ(ledger().count(Op::BufferFree), size_t(2 * kBuffers));
}

}  // namespace
