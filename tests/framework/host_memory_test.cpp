// Memory through the host's suites when they are usable, Windows global memory otherwise, and
// every block back to whoever supplied it.
#include <string.h>

#include "module_fixture.h"

using namespace host;
using namespace testing_support;

namespace {

// Runs one filter module against host suites that are altered one property at a time, or whose
// allocations and locks are made to fail, and works out from the recorded calls who supplied each
// block and who got it back. The fixture empties the ledger, then builds a host with a small
// image; a test changes suites or plants a fault, drives the selectors and reads the ledger. Calls
// add up in the ledger until it is reset or cleared, so a test that loops or looks at one phase
// has to do that first.
const int kBuffers = 11;

class HostMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLedger();
        h_.reset(new FilterHost(module("Swapeye")));
        h_->setImage(Image(4, 3, 3), filterCaseFlatImageNoSelection);
    }
    // The misuse check reads the host, so it has to come before the host is destroyed. It does not
    // ask for buffers to be back, which lets a test stop after Start.
    void TearDown() override {
        EXPECT_TRUE(noMisuse(*h_));
        h_.reset();
    }
    FilterHost& h() { return *h_; }
    // Sums all five buffer procs, so one comparison with zero shows that a refused suite was not
    // touched at all, not even for a lock or a space query.
    size_t hostBufferCalls() const {
        return ledger().count(Op::BufferAllocate) + ledger().count(Op::BufferLock) +
               ledger().count(Op::BufferUnlock) + ledger().count(Op::BufferFree) +
               ledger().count(Op::BufferSpace);
    }
    size_t hostHandleCalls() const {
        size_t n = 0;
        for (Op op : {Op::HandleNew, Op::HandleDispose, Op::HandleGetSize, Op::HandleSetSize, Op::HandleLock,
                      Op::HandleUnlock})
            n += ledger().count(op);
        return n;
    }
    std::unique_ptr<FilterHost> h_;
};

// ---- which suites are accepted ---------------------------------------------------------------

struct BufferSuiteCase {
    const char* what;
    int16 version;
    // Signed here, but the filter reads it as unsigned: -1 becomes 65535 and passes the minimum of
    // five.
    int16 count;
    int nullSlot;  // 0 none, else 1 allocate .. 5 space
    bool usable;
};

// Each refused row breaks one condition and keeps the others good, so a failure points at one
// check. The count is a minimum (5 and 8 pass, 4 does not), while the version has to be exactly 2.
const BufferSuiteCase kBufferSuites[] = {
    {"version 2, five procs", 2, 5, 0, true}, {"version 2, eight procs", 2, 8, 0, true},
    {"count -1 is 65535", 2, -1, 0, true},    {"version 3 is newer than we know", 3, 8, 0, false},
    {"version 1 is too old", 1, 8, 0, false}, {"version -1 is too old", -1, 8, 0, false},
    {"four procs", 2, 4, 0, false},           {"no allocateProc", 2, 8, 1, false},
    {"no lockProc", 2, 8, 2, false},          {"no unlockProc", 2, 8, 3, false},
    {"no freeProc", 2, 8, 4, false},          {"no spaceProc", 2, 8, 5, false},
};

TEST_F(HostMemoryTest, BufferSuiteIsUsedOnlyAtTheVersionCountAndProcsWeKnow) {
    for (const BufferSuiteCase& c : kBufferSuites) {
        SCOPED_TRACE(c.what);
        resetLedger();
        // The rows share one host, so the version, count or null proc set by the row before would
        // otherwise still be in place.
        h().suites().restoreDefaults();
        BufferProcs& b = h().suites().buffer;
        b.bufferProcsVersion = c.version;
        b.numBufferProcs = c.count;
        if (c.nullSlot == 1) b.allocateProc = nullptr;
        if (c.nullSlot == 2) b.lockProc = nullptr;
        if (c.nullSlot == 3) b.unlockProc = nullptr;
        if (c.nullSlot == 4) b.freeProc = nullptr;
        if (c.nullSlot == 5) b.spaceProc = nullptr;

        const RunOutcome out = h().run();
        EXPECT_EQ(out.result, noErr);
        // The handle suite keeps its defaults in this test, so the globals and parameters come
        // from the host and Windows allocations can only be the eleven buffers.
        const auto allocations = ledger().callsOf(Op::GlobalAlloc);
        if (c.usable) {
            EXPECT_EQ(ledger().count(Op::BufferAllocate), size_t(kBuffers));
            EXPECT_EQ(ledger().count(Op::BufferFree), size_t(kBuffers));
            EXPECT_TRUE(allocations.empty());
        } else {
            EXPECT_EQ(hostBufferCalls(), 0u) << ledger().describe();
            ASSERT_EQ(allocations.size(), size_t(kBuffers));
            for (const Call& c : allocations) EXPECT_EQ(c.arg0, 0x42);  // moveable, zero-filled
            EXPECT_EQ(ledger().count(Op::GlobalFree), size_t(kBuffers));
        }
        EXPECT_TRUE(h().suites().liveBuffers().empty());
        EXPECT_TRUE(noWindowsMemoryLive());
    }
}

struct HandleSuiteCase {
    const char* what;
    int16 version;
    int16 count;
    int nullSlot;  // 0 none, else 1 new, 2 dispose, 3 getSize, 4 setSize, 5 lock, 6 unlock
    bool usable;
};

// Seven procs are the minimum although only six are checked for null: a count of 6 is refused even
// with all the pointers present. The version has to be exactly 1.
const HandleSuiteCase kHandleSuites[] = {
    {"version 1, seven procs", 1, 7, 0, true},
    {"count -1 is 65535", 1, -1, 0, true},
    {"six procs", 1, 6, 0, false},
    {"version 2", 2, 8, 0, false},
    {"version 0", 0, 8, 0, false},
    {"version -1", -1, 8, 0, false},
    {"no newProc", 1, 8, 1, false},
    {"no disposeProc", 1, 8, 2, false},
    {"no getSizeProc", 1, 8, 3, false},
    {"no setSizeProc", 1, 8, 4, false},
    {"no lockProc", 1, 8, 5, false},
    {"no unlockProc", 1, 8, 6, false},
};

TEST_F(HostMemoryTest, HandleSuiteIsUsedOnlyAtTheVersionCountAndProcsWeKnow) {
    for (const HandleSuiteCase& c : kHandleSuites) {
        SCOPED_TRACE(c.what);
        resetLedger();
        // The globals handle outlives a run, so without this a later row would reuse it and the
        // two new handles expected below would not be made.
        h().dropRecords();
        h().suites().restoreDefaults();
        HandleProcs& p = h().suites().handle;
        p.handleProcsVersion = c.version;
        p.numHandleProcs = c.count;
        if (c.nullSlot == 1) p.newProc = nullptr;
        if (c.nullSlot == 2) p.disposeProc = nullptr;
        if (c.nullSlot == 3) p.getSizeProc = nullptr;
        if (c.nullSlot == 4) p.setSizeProc = nullptr;
        if (c.nullSlot == 5) p.lockProc = nullptr;
        if (c.nullSlot == 6) p.unlockProc = nullptr;

        EXPECT_EQ(h().run().result, noErr);
        if (c.usable) {
            // One handle for the globals and one for the parameters. Unlike the buffers, they stay
            // allocated after the run.
            EXPECT_EQ(ledger().count(Op::HandleNew), 2u);
            EXPECT_TRUE(h().suites().handleLive(dataHandle(h())));
        } else {
            EXPECT_EQ(hostHandleCalls(), 0u) << ledger().describe();
            EXPECT_FALSE(h().suites().handleLive(dataHandle(h())));
            // Two fallback handles of two blocks each, and nothing else left behind.
            EXPECT_EQ(host::MemoryHooks::liveBlocks().size(), 4u);
        }
    }
}

// ---- the fallback handle ------------------------------------------------------------------------

TEST_F(HostMemoryTest, FallbackHandleIsAMasterBlockWithTheDataAddressAndTag) {
    // One below the minimum of seven, which is enough to send both handles to the fallback.
    h().suites().handle.numHandleProcs = 6;
    ASSERT_EQ(h().call(filterSelectorParameters), noErr);
    for (Handle handle : {dataHandle(h()), h().record().parameters}) {
        ASSERT_NE(handle, nullptr);
        const uint8_t* master = reinterpret_cast<const uint8_t*>(handle);
        EXPECT_EQ(memcmp(master + sizeof(void*), "OTOF", 4), 0);  // "FOTO" little-endian
        EXPECT_NE(*handle, nullptr);
    }
    // The parameters record starts zero-filled, then Parameters marks it.
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(*h().record().parameters), 1u);
    // The order is globals master, globals data, parameters master, parameters data. Index 1 is
    // the globals' own block, whose size is not checked here.
    const auto allocations = ledger().callsOf(Op::GlobalAlloc);
    ASSERT_EQ(allocations.size(), 4u);
    // Master blocks: the data address and the tag, two 32-bit words on x86.
    const intptr_t master = sizeof(void*) == 4 ? 8 : 16;
    EXPECT_EQ(allocations[0].arg1, master);  // of the globals
    EXPECT_EQ(allocations[2].arg1, master);  // of the parameters
    EXPECT_EQ(allocations[3].arg1, 4);       // the parameters record
    for (const Call& c : allocations) EXPECT_EQ(c.arg0, 0x42);
}

TEST_F(HostMemoryTest, AFallbackHandleWithoutItsDataBlockGivesBackItsMasterBlock) {
    h().suites().handle.handleProcsVersion = 0;
    // The first allocation is the master block and the second its data, so this failure comes when
    // there is already one block to give back.
    ledger().rule(Op::GlobalAlloc).failAt = 2;
    EXPECT_EQ(h().call(filterSelectorPrepare), memFullErr);
    // No half-made handle may stay in the record, or the next call would take it for the globals.
    EXPECT_EQ(h().data, 0);
    EXPECT_TRUE(noWindowsMemoryLive());
    ledger().clearFaults();
    ledger().rule(Op::GlobalLock).failAt = 1;  // the master block's lock this time
    EXPECT_EQ(h().call(filterSelectorPrepare), memFullErr);
    EXPECT_TRUE(noWindowsMemoryLive());
    ledger().clearFaults();
    // With the faults gone the same host succeeds, so neither failure left a state that blocks a
    // retry.
    EXPECT_EQ(h().call(filterSelectorPrepare), noErr);
}

// ---- buffers ------------------------------------------------------------------------------------

TEST_F(HostMemoryTest, AHostBufferThatWillNotLockIsFreedAndWindowsMemoryServesInstead) {
    ledger().rule(Op::BufferLock).failAt = 4;
    EXPECT_EQ(h().run().result, noErr);
    const auto allocated = ledger().callsOf(Op::BufferAllocate);
    ASSERT_EQ(allocated.size(), size_t(kBuffers));
    // The fourth allocation is at index 3. The second argument recorded for an allocation is the
    // buffer's id, which unlock and free record as their first.
    const intptr_t refused = allocated[3].arg1;
    // Given back at once, never unlocked, and its place taken by one Windows block.
    const auto freed = ledger().callsOf(Op::BufferFree);
    ASSERT_EQ(freed.size(), size_t(kBuffers));
    // The other ten are freed when the run ends, so the refused buffer comes first in the list
    // only if Start gave it back at once.
    EXPECT_EQ(freed[0].arg0, refused);
    EXPECT_EQ(ledger().count(Op::BufferUnlock), size_t(kBuffers - 1));
    EXPECT_EQ(ledger().count(Op::GlobalAlloc), 1u);
    EXPECT_EQ(ledger().count(Op::GlobalFree), 1u);
    EXPECT_TRUE(h().suites().liveBuffers().empty());
    EXPECT_TRUE(noWindowsMemoryLive());
}

TEST_F(HostMemoryTest, EachReleaseGoesToWhoeverSuppliedTheBufferInOrderOneToEleven) {
    ledger().rule(Op::BufferAllocate).failAt = 3;
    ledger().rule(Op::BufferAllocate).chance = 0;
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    ASSERT_EQ(h().call(filterSelectorStart), noErr);
    // A refused allocation is recorded too, so there are eleven entries and index i stands for
    // buffer i + 1, the third included.
    const auto allocated = ledger().callsOf(Op::BufferAllocate);
    ASSERT_EQ(allocated.size(), size_t(kBuffers));
    // Drops the calls of Prepare and Start, so that what follows holds only the run's own calls
    // and its releases.
    ledger().clearCalls();
    h().profile().advanceState = false;
    while (h().runActive()) h().call(filterSelectorContinue);

    // The order of release: host buffers unlocked then freed, the third one by Windows.
    std::vector<std::pair<Op, intptr_t>> releases;
    for (const Call& c : ledger().calls())
        if (c.op == Op::BufferUnlock || c.op == Op::BufferFree || c.op == Op::GlobalFree)
            releases.emplace_back(c.op, c.arg0);
    // Ten host buffers take two calls each and the Windows block one: 2 * 10 + 1 = 21.
    ASSERT_EQ(releases.size(), size_t(2 * (kBuffers - 1) + 1));
    // Walks the releases at an uneven pace: buffer 1 takes entries 0 and 1, buffer 2 takes 2 and
    // 3, buffer 3 only entry 4, and buffer 4 goes on at 5 and 6.
    size_t at = 0;
    for (int i = 0; i < kBuffers; ++i) {
        if (i == 2) {
            EXPECT_EQ(releases[at++].first, Op::GlobalFree);
            continue;
        }
        EXPECT_EQ(releases[at].first, Op::BufferUnlock);
        EXPECT_EQ(releases[at++].second, allocated[i].arg1);
        EXPECT_EQ(releases[at].first, Op::BufferFree);
        EXPECT_EQ(releases[at++].second, allocated[i].arg1);
    }
    // A second release (Finish after the run's end) gives nothing back twice.
    ledger().clearCalls();
    EXPECT_EQ(h().call(filterSelectorFinish), noErr);
    EXPECT_EQ(hostBufferCalls(), 0u);
    EXPECT_EQ(ledger().count(Op::GlobalFree), 0u);
    EXPECT_TRUE(noWindowsMemoryLive());
}

TEST_F(HostMemoryTest, BuffersAskForTheirPlannedSizesWithMoveHigh) {
    ASSERT_EQ(h().call(filterSelectorPrepare), noErr);
    ASSERT_EQ(h().call(filterSelectorStart), noErr);
    // For the 4-pixel width, 3 * 4 + 2184 = 2196, so the first buffer asks for 4 * 2196 = 8784
    // bytes. The area's height is too small to matter.
    const int32 s = 3 * 4 + 2184;
    // The -1 marks the ninth buffer, whose exact size is not pinned down; the loop checks only a
    // lower bound for it.
    const int32 expected[kBuffers] = {4 * s, 32, 16, 16, 12288, 16, 16, 16, -1, 16, 16};
    const auto allocated = ledger().callsOf(Op::BufferAllocate);
    ASSERT_EQ(allocated.size(), size_t(kBuffers));
    for (int i = 0; i < kBuffers; ++i) {
        if (expected[i] >= 0)
            EXPECT_EQ(allocated[i].arg0, expected[i]) << "buffer " << i + 1;
        else
            EXPECT_GE(allocated[i].arg0, 4) << "the TableBlock holds at least its poll count";
    }
    for (const Call& c : ledger().callsOf(Op::BufferLock)) EXPECT_EQ(c.arg1, 1);
    for (const Call& c : ledger().callsOf(Op::HandleLock)) EXPECT_EQ(c.arg1, 1);
}

}  // namespace
