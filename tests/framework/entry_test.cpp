// The entry point: About touches nothing; every other selector gets the globals record from the
// data word, the parameters record, dispatch or filterBadParameters, and an unlock on return.
#include <windows.h>

#include <string.h>

#include "display.h"
#include "module_fixture.h"

using namespace host;
using namespace testing_support;

namespace {

// Runs each test once per module name. The ledger is emptied first, so the exact call counts below
// cover this test alone.
class EntryTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { resetLedger(); }
    const PluginModule& plugin() { return module(GetParam()); }
};

// 4 wide, 3 high, 3 planes. The bufferSpace expected further down is worked out from this width,
// so a change of size here changes that number too.
Image smallRgb() { return Image(4, 3, 3); }

TEST_P(EntryTest, AboutTouchesNothingButAnsweringNoErr) {
    FilterHost h(plugin());
    h.setImage(smallRgb(), filterCaseFlatImageNoSelection);
    DialogCloser closer;
    // The result word goes in as 1234, so an entry that left it untouched would show up as a wrong
    // answer.
    EXPECT_EQ(h.call(filterSelectorAbout, 1234), aboutAnswerHere());
    EXPECT_EQ(h.data, 0);
    // The box itself and nothing else: no memory, no callback.
    EXPECT_EQ(ledger().calls().size(), ledger().count(Op::DialogBox)) << ledger().describe();
    EXPECT_EQ(ledger().count(Op::DialogBox), 1u);
    // Together with the zero data word, this shows About returns before either record is made.
    EXPECT_EQ(h.record().parameters, nullptr);
}

TEST_P(EntryTest, OutOfRangeSelectorsAnswerBadParametersWithBothRecordsMade) {
    // The defined selectors run from 0 (About) to 5 (Finish), so 6 and -1 sit just outside the
    // range, and the other two are the ends of int16.
    for (int16 selector : {int16(6), int16(-1), int16(32767), int16(-32768)}) {
        SCOPED_TRACE(selector);
        resetLedger();
        FilterHost h(plugin());
        h.setImage(smallRgb(), filterCaseFlatImageNoSelection);
        EXPECT_EQ(h.call(selector), filterBadParameters);
        ASSERT_NE(h.data, 0);
        EXPECT_TRUE(h.suites().handleLive(dataHandle(h)));
        EXPECT_EQ(h.suites().handleLocks(dataHandle(h)), 0);
        ASSERT_NE(h.record().parameters, nullptr);
        EXPECT_TRUE(h.suites().handleLive(h.record().parameters));
        // The one lock is on the globals record. The parameters handle is made but not locked by
        // the entry.
        EXPECT_EQ(ledger().count(Op::HandleLock), 1u);
        EXPECT_EQ(ledger().count(Op::HandleUnlock), 1u);
        EXPECT_TRUE(noMisuse(h));
    }
}

TEST_P(EntryTest, ResetsTheResultWordAndKeepsOneRecordAcrossCalls) {
    FilterHost h(plugin());
    h.setImage(smallRgb(), filterCaseFlatImageNoSelection);
    // Finish comes first here, with no Prepare or Start before it: any selector but About may be
    // the one that makes the records.
    EXPECT_EQ(h.call(filterSelectorFinish, 77), noErr);
    const intptr_t first = h.data;
    for (int16 selector : {filterSelectorParameters, filterSelectorPrepare, filterSelectorFinish}) {
        EXPECT_EQ(h.call(selector, -5), noErr);
        EXPECT_EQ(h.data, first);
        EXPECT_EQ(h.suites().handleLocks(dataHandle(h)), 0);
    }
    // One globals record and one parameters record, for all the calls.
    EXPECT_EQ(ledger().count(Op::HandleNew), 2u);
    // The first Finish plus the three calls of the loop, one lock and one unlock each.
    EXPECT_EQ(ledger().count(Op::HandleLock), 4u);
    EXPECT_EQ(ledger().count(Op::HandleUnlock), 4u);
    EXPECT_EQ(ledger().count(Op::HandleDispose), 0u);
}

TEST_P(EntryTest, ExportsTheEntryAtOrdinalOneAndTheDialogProcedureAtTwo) {
    EXPECT_EQ(reinterpret_cast<void*>(plugin().exportByOrdinal(1)),
              reinterpret_cast<void*>(GetProcAddress(plugin().handle(), "ENTRYPOINT")));
    auto dissolve = reinterpret_cast<INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM)>(
        reinterpret_cast<void*>(plugin().exportByOrdinal(2)));
    ASSERT_NE(dissolve, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(dissolve),
              reinterpret_cast<void*>(GetProcAddress(plugin().handle(), "DissolveProc")));
    // The window is null, so the procedure has to answer 1 without using it, for unknown messages
    // as well as known ones.
    for (UINT message : {UINT(WM_INITDIALOG), UINT(WM_COMMAND), UINT(WM_CLOSE), UINT(WM_PAINT), 0u, 0xFFFFu})
        EXPECT_EQ(dissolve(nullptr, message, 1, 2), 1);
}

INSTANTIATE_TEST_SUITE_P(AllModules, EntryTest, ::testing::ValuesIn(kModuleNames), moduleCaseName);

// ---- failures of the globals and parameters records ----------------------------------------

class EntryFailureTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLedger();
        h_.reset(new FilterHost(module("Swapeye")));
        h_->setImage(smallRgb(), filterCaseFlatImageNoSelection);
    }
    FilterHost& h() { return *h_; }
    std::unique_ptr<FilterHost> h_;
};

TEST_F(EntryFailureTest, GlobalsThatCannotBeCreatedAreTriedAgainNextCall) {
    // The data word stays 0 after each failure, which is what makes the next call try again.
    // Selector 9 also answers memFullErr, because the globals are obtained before the selector is
    // checked.
    ledger().rule(Op::HandleNew).always = true;
    for (int16 selector : {filterSelectorParameters, filterSelectorPrepare, int16(9)}) {
        EXPECT_EQ(h().call(selector), memFullErr);
        EXPECT_EQ(h().data, 0);
    }
    ledger().clearFaults();
    EXPECT_EQ(h().call(filterSelectorParameters), noErr);
    EXPECT_NE(h().data, 0);
    EXPECT_TRUE(noMisuse(h()));
}

TEST_F(EntryFailureTest, ANewHandleThatCannotBeLockedIsDisposedOf) {
    // The handle is created, its lock fails, and it is disposed of before the return. The data
    // word must stay 0, or the next call would take up a handle that is gone.
    ledger().rule(Op::HandleLock).failAt = 1;
    EXPECT_EQ(h().call(filterSelectorPrepare), memFullErr);
    EXPECT_EQ(h().data, 0);
    const auto made = ledger().callsOf(Op::HandleNew);
    ASSERT_EQ(made.size(), 1u);
    const auto disposed = ledger().callsOf(Op::HandleDispose);
    ASSERT_EQ(disposed.size(), 1u);
    EXPECT_EQ(disposed[0].arg0, made[0].ret);
    EXPECT_TRUE(h().suites().liveHandles().empty());
    EXPECT_EQ(ledger().count(Op::HandleUnlock), 0u);
    EXPECT_TRUE(noMisuse(h()));
}

TEST_F(EntryFailureTest, AKeptHandleThatCannotBeLockedStaysInTheDataWord) {
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    const intptr_t kept = h().data;
    // The count runs from the reset in SetUp: the first Prepare took lock 1, so the second Prepare
    // meets the failure.
    ledger().rule(Op::HandleLock).failAt = 2;
    // Prepare writes bufferSpace, so a -7 that survives the call proves Prepare did not run.
    h().record().bufferSpace = -7;
    EXPECT_EQ(h().call(filterSelectorPrepare), memFullErr);
    EXPECT_EQ(h().data, kept);
    EXPECT_TRUE(h().suites().handleLive(dataHandle(h())));
    EXPECT_EQ(h().record().bufferSpace, -7);  // no handler ran
    EXPECT_EQ(ledger().count(Op::HandleDispose), 0u);
    EXPECT_EQ(ledger().count(Op::HandleUnlock), 1u);  // the first call's only
}

TEST_F(EntryFailureTest, ParametersThatCannotBeCreatedStopTheCallBeforeDispatch) {
    ledger().rule(Op::HandleNew).failAt = 2;  // the first makes the globals record
    h().record().bufferSpace = -7;
    EXPECT_EQ(h().call(filterSelectorPrepare), memFullErr);
    EXPECT_EQ(h().record().parameters, nullptr);
    EXPECT_EQ(h().record().bufferSpace, -7);
    // The globals record was already locked when the parameters failed, so this early return has
    // to unlock it too.
    EXPECT_EQ(h().suites().handleLocks(dataHandle(h())), 0);
    // An out-of-range selector is not even looked at.
    ledger().rule(Op::HandleNew).always = true;
    EXPECT_EQ(h().call(int16(6)), memFullErr);
    ledger().clearFaults();
    EXPECT_EQ(h().call(filterSelectorPrepare), noErr);
    EXPECT_NE(h().record().parameters, nullptr);
    // S = max(2 * (4 + 4), 3 * 4 + 2184) = 2196, so the value is 4 * 2196 + 1128 = 9912.
    EXPECT_EQ(h().record().bufferSpace, 4 * (3 * 4 + 2184) + 1128);  // S from the width term
}

TEST_F(EntryFailureTest, AHandlerThatFailsStillUnlocksTheGlobals) {
    // A buffer the host refuses is asked of Windows next, so both must refuse for Start to fail.
    // Prepare only plans the sizes and still succeeds.
    ledger().rule(Op::BufferAllocate).always = true;
    ledger().rule(Op::GlobalAlloc).always = true;
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    EXPECT_EQ(h().call(filterSelectorStart), errScratchUnavailable);
    EXPECT_EQ(h().suites().handleLocks(dataHandle(h())), 0);
    EXPECT_TRUE(noWindowsMemoryLive());
}

TEST_F(EntryFailureTest, AHostParametersHandleIsLeftAsItIs) {
    Handle held = h().suites().makeHandle(4);
    // A known pattern in all four bytes, so that a write by the module into the host's handle
    // shows in the last check.
    memset(*held, 0x5A, 4);
    h().record().parameters = held;
    ASSERT_EQ(h().call(filterSelectorFinish), noErr);
    EXPECT_EQ(h().record().parameters, held);
    EXPECT_EQ(ledger().count(Op::HandleNew), 1u);  // the globals record only
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(*held), 0x5A5A5A5Au);
}

}  // namespace
