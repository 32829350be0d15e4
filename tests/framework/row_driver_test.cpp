// A run through the real modules: one row per step from the top of the filter area, progress
// before each row, an abort poll every eighth step, advanceState, and an end that gives every
// buffer back and withdraws the requests.
#include <string.h>

#include "module_fixture.h"
#include "pixels.h"

using namespace host;
using namespace testing_support;

namespace {

// Drives one filter module through whole runs and checks what the host sees: which rows are
// delivered and changed, when progress, abort polls and advanceState calls come, and how a run
// ends. Prepare fixes the area, Start obtains the buffers and requests the first row, and each
// Continue filters one row and requests the next. Ends by completion, cancel, host error or empty
// area are all held to the same standard: empty request rectangles and nothing left held. The
// tests read the ledger and the lists kept by the host, which grow from run to run unless cleared.
bool cleared(const Rect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

// No image is set here, so each test has to supply one before its first selector call.
class RowDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLedger();
        h_.reset(new FilterHost(module("Swapeye")));
    }
    void TearDown() override {
        // After every run: nothing held, the globals unlocked, nothing misused.
        EXPECT_TRUE(nothingLeftBehind(h()));
        h_.reset();
    }
    FilterHost& h() { return *h_; }
    // An ended run signals that it wants no more data by zeroing all three rectangles, so this
    // holds only once the run is over, whether it succeeded or not.
    void expectEnded() {
        EXPECT_TRUE(cleared(h().record().inRect));
        EXPECT_TRUE(cleared(h().record().outRect));
        EXPECT_TRUE(cleared(h().record().maskRect));
    }
    std::unique_ptr<FilterHost> h_;
};

TEST_F(RowDriverTest, FullRunsFilterEveryRowOnceWithAndWithoutAdvanceState) {
    for (bool advance : {true, false}) {
        SCOPED_TRACE(advance ? "with advanceState" : "without advanceState");
        resetLedger();
        const Image original = noise(13, 11, 3, 7);
        h().setImage(original, filterCaseFlatImageNoSelection);
        h().profile().advanceState = advance;
        // The host is shared by both passes and this list would go on growing, so the second pass
        // would show rows 0 to 10 twice.
        h().deliveredRows.clear();

        const RunOutcome out = h().run();
        EXPECT_EQ(out.result, noErr);
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.continueCalls, 11);
        // Start requests row 0 and each Continue but the last requests the row after its own: 1 +
        // 10 = 11. The number of Continue calls is the same when the host has no advanceState.
        EXPECT_EQ(ledger().count(Op::AdvanceState), advance ? 11u : 0u);
        std::vector<int32> rows;
        for (int32 y = 0; y < 11; ++y) rows.push_back(y);
        EXPECT_EQ(h().deliveredRows, rows);
        for (int32 y = 0; y < 11; ++y) EXPECT_TRUE(rowSwapped(original, h().image(), y, 0, 13)) << y;
        expectEnded();
    }
}

TEST_F(RowDriverTest, StartWithoutAdvanceStateLeavesTheRequestForRowZero) {
    h().setImage(noise(6, 4, 3, 1), filterCaseFlatImageWithSelection);
    // The arguments are top, left, bottom, right. The area's first row is therefore image row 1,
    // and its columns run from 1 up to but not including 5.
    h().setFilterRect(1, 1, 4, 5);
    // Without the callback Start cannot have the row served on the spot, so the request stays in
    // the record, where it can be read.
    h().profile().advanceState = false;
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    ASSERT_EQ(h().call(filterSelectorStart), noErr);
    const FilterRecord& r = h().record();
    for (const Rect& rect : {r.inRect, r.outRect}) {
        EXPECT_EQ(rect.top, 1);
        EXPECT_EQ(rect.bottom, 2);
        EXPECT_EQ(rect.left, 1);
        EXPECT_EQ(rect.right, 5);
    }
    EXPECT_EQ(r.inLoPlane, 0);
    EXPECT_EQ(r.inHiPlane, 2);
    EXPECT_EQ(r.outLoPlane, 0);
    EXPECT_EQ(r.outHiPlane, 2);
    EXPECT_EQ(r.inputRate, 0x10000);
    EXPECT_EQ(r.maskRate, 0x10000);
    EXPECT_EQ(r.inputPadding, -1);
    EXPECT_EQ(r.outputPadding, -1);
    EXPECT_EQ(r.maskPadding, -1);
    while (h().runActive()) h().call(filterSelectorContinue);
    // The run is driven to its end because the teardown would otherwise find its buffers still
    // held.
    EXPECT_EQ(h().result, noErr);
}

TEST_F(RowDriverTest, ProgressComesOncePerRowBeforeTheRowIsFiltered) {
    const Image original = noise(5, 9, 3, 3);
    h().setImage(original, filterCaseFlatImageNoSelection);
    int untouched = 0;
    h().onProgress = [&](int32, int32) {
        // The delivered output still holds the image's values: the kernel has not run yet.
        const FilterRecord& r = h().record();
        // Compares the 15 bytes of one row, 5 pixels of 3 planes. It relies on the host filling
        // the output buffer with the image's values before the filter writes to it.
        if (r.outData && memcmp(r.outData, original.at(0, r.outRect.top), 5 * 3) == 0) ++untouched;
    };
    ASSERT_EQ(h().run().result, noErr);
    std::vector<std::pair<int32, int32>> expected;
    // The total is one more than the rows, so the last report is 8 of 10 and progress does not
    // reach its total.
    for (int32 i = 0; i < 9; ++i) expected.emplace_back(i, 10);
    EXPECT_EQ(h().progress, expected);
    EXPECT_EQ(untouched, 9);
}

TEST_F(RowDriverTest, AbortIsPolledOnEveryEighthStepFromTheEighth) {
    for (bool hostBuffers : {true, false}) {
        SCOPED_TRACE(hostBuffers ? "TableBlock from the host" : "TableBlock from Windows");
        resetLedger();
        h().suites().restoreDefaults();
        // Version 3 is refused, so all the scratch buffers, including the TableBlock that holds
        // the poll count, come from Windows memory.
        if (!hostBuffers) h().suites().buffer.bufferProcsVersion = 3;
        h().setImage(noise(3, 20, 3, 5), filterCaseFlatImageNoSelection);
        ASSERT_EQ(h().run().result, noErr);
        // The progress count reported just before each poll.
        std::vector<intptr_t> pollAfter;
        // Stays at -1 until the first report, so a poll made before any progress would show up in
        // the list.
        intptr_t lastDone = -1;
        for (const Call& c : ledger().calls()) {
            if (c.op == Op::Progress) lastDone = c.arg0;
            if (c.op == Op::Abort) pollAfter.push_back(lastDone);
        }
        // Progress counts the finished rows, so it reads 7 on the eighth step and 15 on the
        // sixteenth; 20 rows do not reach a third poll. The second pass expects the same, so the
        // count starts again with each run: carried on from 20, it would poll on the fourth row.
        EXPECT_EQ(pollAfter, (std::vector<intptr_t>{7, 15}));
    }
}

TEST_F(RowDriverTest, ACancelEndsTheRunInTheSameCall) {
    struct Case {
        int32 height;
        int pollThatCancels;
        int32 rowsFiltered;
    };
    // Cancelled on the last row: every row filtered, the run still ends as cancelled.
    for (const Case& c : {Case{8, 1, 8}, Case{20, 1, 8}, Case{20, 2, 16}}) {
        SCOPED_TRACE(c.height);
        resetLedger();
        const Image original = noise(4, c.height, 3, 11);
        h().setImage(original, filterCaseFlatImageNoSelection);
        // A failing abort callback stands for the host answering that the user has cancelled.
        ledger().rule(Op::Abort).failAt = c.pollThatCancels;
        const RunOutcome out = h().run();
        EXPECT_EQ(out.result, userCanceledErr);
        // The poll does not stop the step it belongs to: the Continue that sees the cancel still
        // filters its row, then ends the run.
        EXPECT_EQ(out.continueCalls, c.rowsFiltered);
        for (int32 y = 0; y < c.height; ++y) {
            if (y < c.rowsFiltered)
                EXPECT_TRUE(rowSwapped(original, h().image(), y, 0, 4)) << y;
            else
                EXPECT_TRUE(rowUnchanged(original, h().image(), y)) << y;
        }
        // One request from Start and one from each Continue except the cancelling one: for a
        // cancel on step 8, 1 + 7 = 8.
        EXPECT_EQ(ledger().count(Op::AdvanceState), size_t(c.rowsFiltered));
        expectEnded();
    }
}

TEST_F(RowDriverTest, MaskWindowsSpanTwoRowsAboveToOneBelowCutToTheArea) {
    struct Case {
        int16 top;
        int16 height;
    };
    for (const Case& c : {Case{5, 6}, Case{2, 1}, Case{0, 2}, Case{3, 4}}) {
        SCOPED_TRACE(c.height);
        resetLedger();
        Image img = noise(7, 12, 3, 2);
        // The mask covers the whole image, not just the area, so the cut at the area's edges below
        // has to come from the filter.
        img.mask.assign(7 * 12, 0xFF);
        h().setImage(img, filterCaseFlatImageWithSelection);
        h().setFilterRect(c.top, 2, static_cast<int16>(c.top + c.height), 6);
        h().deliveredMasks.clear();
        ASSERT_EQ(h().run().result, noErr);
        ASSERT_EQ(h().deliveredMasks.size(), size_t(c.height));
        for (int32 r = 0; r < c.height; ++r) {
            const Rect& m = h().deliveredMasks[r];
            // The bottom is exclusive, so the window is the half-open range from r - 2 to r + 2,
            // cut to the area. For top 5 and height 6, row 0 gets 5 to 7, row 3 gets 6 to 10 and
            // row 5 gets 8 to 11.
            const int32 top = std::max<int32>(c.top + r - 2, c.top);
            int32 bottom = std::min<int32>(c.top + r + 2, c.top + c.height);
            if (bottom <= top) bottom = top + 1;
            EXPECT_EQ(m.top, top) << r;
            EXPECT_EQ(m.bottom, bottom) << r;
            EXPECT_EQ(m.left, 2);
            EXPECT_EQ(m.right, 6);
        }
        expectEnded();
    }
}

TEST_F(RowDriverTest, WithoutAMaskTheMaskRequestIsTheEmptyRectangleAtTheAreaCorner) {
    h().setImage(noise(7, 5, 3, 2), filterCaseFlatImageWithSelection);
    h().setFilterRect(1, 3, 4, 6);
    ASSERT_EQ(h().run().result, noErr);
    // There is still one delivery per row, but the rectangle stays at the area's top left corner
    // and does not move down with the rows.
    ASSERT_EQ(h().deliveredMasks.size(), 3u);
    for (const Rect& m : h().deliveredMasks) {
        EXPECT_EQ(m.left, 3);
        EXPECT_EQ(m.right, 3);
        EXPECT_EQ(m.top, 1);
        EXPECT_EQ(m.bottom, 1);
    }
    expectEnded();
}

TEST_F(RowDriverTest, TheRunCoversTheAreaSeenAtPrepare) {
    const Image original = noise(8, 8, 3, 4);
    h().setImage(original, filterCaseFlatImageWithSelection);
    h().setFilterRect(2, 1, 5, 5);
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    // The host now offers the whole image. Start has to ignore this and write the area remembered
    // from Prepare back into the record.
    h().setFilterRect(0, 0, 8, 8);
    ASSERT_EQ(h().call(filterSelectorStart), noErr);
    const Rect& area = h().record().filterRect;
    EXPECT_EQ(area.left, 1);
    EXPECT_EQ(area.top, 2);
    EXPECT_EQ(area.right, 5);
    EXPECT_EQ(area.bottom, 5);
    while (h().runActive()) h().call(filterSelectorContinue);
    EXPECT_EQ(h().deliveredRows, (std::vector<int32>{2, 3, 4}));
    for (int32 y = 0; y < 8; ++y) {
        if (y >= 2 && y < 5)
            EXPECT_TRUE(rowSwapped(original, h().image(), y, 1, 5));
        else
            EXPECT_TRUE(rowUnchanged(original, h().image(), y));
    }
}

TEST_F(RowDriverTest, TwoRunsThroughOneRecordEachStartAfresh) {
    h().setImage(noise(9, 6, 3, 8), filterCaseFlatImageNoSelection);
    ASSERT_EQ(h().run().result, noErr);
    // The globals handle is kept between runs, so anything that belongs to one run has to be set
    // again by Prepare or Start.
    const intptr_t record = h().data;
    const Image second = noise(4, 3, 3, 9);
    h().setImage(second, filterCaseFlatImageNoSelection);
    h().deliveredRows.clear();
    h().progress.clear();
    ASSERT_EQ(h().run().result, noErr);
    EXPECT_EQ(h().data, record);
    EXPECT_EQ(h().deliveredRows, (std::vector<int32>{0, 1, 2}));
    EXPECT_EQ(h().progress.front(), std::make_pair(int32(0), int32(4)));
    // This is 8784 + 1128 = 9912 for the new width of 4. The first image, 9 wide, gave 9972, so a
    // size left over from it would show.
    EXPECT_EQ(h().record().bufferSpace, 4 * (3 * 4 + 2184) + 1128);
    for (int32 y = 0; y < 3; ++y) EXPECT_TRUE(rowSwapped(second, h().image(), y, 0, 4));
}

TEST_F(RowDriverTest, AParametersRecordHeldOverKeepsItsFlagUntilStart) {
    h().setImage(noise(3, 3, 3, 8), filterCaseFlatImageNoSelection);
    Handle held = h().suites().makeHandle(4);
    *reinterpret_cast<uint32_t*>(*held) = 1;
    // Placed before the first call, so the filter finds a parameters handle and has to use it as
    // it is instead of making its own.
    h().record().parameters = held;
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(*held), 1u);
    ASSERT_EQ(h().call(filterSelectorStart), noErr);
    // Start clears the flag inside the existing block; the handle itself is not replaced, and a
    // later Parameters call marks the same block again.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(*held), 0u);
    EXPECT_EQ(h().record().parameters, held);
    while (h().runActive()) h().call(filterSelectorContinue);
    ASSERT_EQ(h().call(filterSelectorParameters), noErr);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(*held), 1u);
}

TEST_F(RowDriverTest, AdvanceStateFailingAtStartEndsTheRunWithTheHostsCode) {
    h().setImage(noise(3, 5, 3, 8), filterCaseFlatImageNoSelection);
    h().profile().advanceFailCode = -1;
    // The first request is the one made by Start, so the run fails before any row is filtered.
    ledger().rule(Op::AdvanceState).failAt = 1;
    const RunOutcome out = h().run();
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.continueCalls, 0);
    EXPECT_TRUE(h().progress.empty());
    // Start already holds all eleven buffers when it asks for the first row, so failing there has
    // to give them back before it returns.
    EXPECT_EQ(ledger().count(Op::BufferFree), 11u);
    expectEnded();
}

TEST_F(RowDriverTest, AdvanceStateFailingAtContinueMakesOneMoreStepThenEnds) {
    const Image original = noise(4, 10, 3, 6);
    h().setImage(original, filterCaseFlatImageNoSelection);
    h().profile().advanceFailCode = -108;
    // Start makes request 1, and Continue number n makes request n + 1.
    ledger().rule(Op::AdvanceState).failAt = 4;  // the third Continue's request for row 3
    const RunOutcome out = h().run();
    EXPECT_EQ(out.result, -108);
    EXPECT_EQ(out.continueCalls, 3);
    // Rows 0..2 filtered and the extra step over row 2's buffers as they stood; progress for
    // four steps; no request after the failure.
    EXPECT_EQ(h().progress.size(), 4u);
    // The extra step works from row 2's input again and writes the same result, so row 2 still
    // counts as swapped once and row 3 is not touched.
    for (int32 y = 0; y < 10; ++y) {
        if (y < 3)
            EXPECT_TRUE(rowSwapped(original, h().image(), y, 0, 4)) << y;
        else
            EXPECT_TRUE(rowUnchanged(original, h().image(), y)) << y;
    }
    EXPECT_EQ(ledger().count(Op::AdvanceState), 4u);
    expectEnded();
}

TEST_F(RowDriverTest, ACancelSeenOnTheExtraStepWins) {
    h().setImage(noise(4, 10, 3, 6), filterCaseFlatImageNoSelection);
    // The seventh Continue makes request 8. Its extra step is then the eighth of the run, the
    // first one that polls.
    ledger().rule(Op::AdvanceState).failAt = 8;  // after the seventh step; the eighth polls
    const RunOutcome out = h().run();
    EXPECT_EQ(ledger().count(Op::Abort), 1u);
    EXPECT_EQ(out.result, -1);  // abort answered no
    resetLedger();
    h().setImage(noise(4, 10, 3, 6), filterCaseFlatImageNoSelection);
    ledger().rule(Op::AdvanceState).failAt = 8;
    ledger().rule(Op::Abort).failAt = 1;
    // Both errors arise in the same call, and the cancel replaces the host's code that was already
    // set.
    EXPECT_EQ(h().run().result, userCanceledErr);
    expectEnded();
}

TEST_F(RowDriverTest, AnAreaOneRowHighEndsInTheFirstContinue) {
    const Image original = noise(6, 3, 3, 2);
    h().setImage(original, filterCaseFlatImageWithSelection);
    h().setFilterRect(1, 0, 2, 6);
    const RunOutcome out = h().run();
    EXPECT_EQ(out.result, noErr);
    EXPECT_EQ(out.continueCalls, 1);
    EXPECT_TRUE(rowSwapped(original, h().image(), 1, 0, 6));
    EXPECT_TRUE(rowUnchanged(original, h().image(), 0));
    EXPECT_TRUE(rowUnchanged(original, h().image(), 2));
    // The only Continue filters the last row, so there is no next row to request.
    EXPECT_EQ(ledger().count(Op::AdvanceState), 1u);  // at Start only
    expectEnded();
}

TEST_F(RowDriverTest, AreasWithoutRowsOrColumnsEndAtStart) {
    struct Case {
        const char* what;
        // Listed as left, top, right, bottom, while setFilterRect takes top first; the call below
        // reorders them.
        int16 left, top, right, bottom;
    };
    const Case cases[] = {
        {"no rows", 0, 2, 5, 2},         {"no columns", 3, 0, 3, 5},     {"nothing", 0, 0, 0, 0},
        {"negative height", 0, 4, 5, 1}, {"negative width", 4, 0, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetLedger();
        const Image original = noise(5, 5, 3, 2);
        h().setImage(original, filterCaseFlatImageWithSelection);
        h().setFilterRect(c.top, c.left, c.bottom, c.right);
        h().deliveredRows.clear();
        h().progress.clear();
        const RunOutcome out = h().run();
        EXPECT_EQ(out.result, noErr);
        EXPECT_EQ(out.continueCalls, 0);
        EXPECT_TRUE(h().deliveredRows.empty());
        EXPECT_TRUE(h().progress.empty());
        // Even with nothing to filter, Start obtains the full set and gives it back before it
        // returns.
        EXPECT_EQ(ledger().count(Op::BufferFree), 11u);
        EXPECT_EQ(h().image().pixels, original.pixels);
        expectEnded();
    }
}

TEST_F(RowDriverTest, AContinueWithNoRunInProgressOnlyWithdrawsTheRequests) {
    h().setImage(noise(4, 4, 3, 2), filterCaseFlatImageNoSelection);
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    // Filled in by hand, since without a Start there is no request; otherwise the check that
    // Continue clears them would prove nothing.
    h().record().inRect = {0, 0, 1, 4};
    h().record().outRect = {0, 0, 1, 4};
    ledger().clearCalls();
    EXPECT_EQ(h().call(filterSelectorContinue), noErr);  // before any Start
    expectEnded();
    EXPECT_TRUE(h().progress.empty());
    ASSERT_EQ(h().run().result, noErr);
    ledger().clearCalls();
    EXPECT_EQ(h().call(filterSelectorContinue), noErr);  // after the run has ended
    expectEnded();
    // Locking and unlocking the handles is all that is allowed here: no progress, poll, buffer or
    // advanceState call may come from a Continue outside a run.
    for (const Call& c : ledger().calls())
        EXPECT_TRUE(c.op == Op::HandleLock || c.op == Op::HandleUnlock) << opName(c.op);
}

TEST_F(RowDriverTest, AHostWithoutProgressOrAbortCallbacksStillRuns) {
    // Seventeen rows go past steps 8 and 16, so the missing abort callback is met twice.
    const Image original = noise(4, 17, 3, 2);
    h().setImage(original, filterCaseFlatImageNoSelection);
    h().profile().progress = false;
    h().profile().abort = false;
    ASSERT_EQ(h().run().result, noErr);
    for (int32 y = 0; y < 17; ++y) EXPECT_TRUE(rowSwapped(original, h().image(), y, 0, 4));
}

}  // namespace
