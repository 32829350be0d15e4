// Every module through every host profile, in every filter case its property list accepts, grey
// and RGB, whole picture and selection: two runs in a row (what the host keeps between them
// differs), then a cancelled and a failed run. Every run's pixels are checked against the
// formulas by the run oracle, and each run's calls against what a host can observe.
#include <algorithm>
#include <string>

#include "module_fixture.h"
#include "pixels.h"
#include "property_list.h"
#include "run_oracle.h"

using namespace host;
using namespace testing_support;

namespace {

bool selectionCase(int16 c) {
    return c == filterCaseFlatImageWithSelection || c == filterCaseFloatingSelection ||
           c == filterCaseEditableTransparencyWithSelection ||
           c == filterCaseProtectedTransparencyWithSelection;
}

// The planes a host hands in each case: the transparency only where the filter may edit it.
int32_t planesFor(int16 filterCase, bool grey) {
    const bool editable = filterCase == filterCaseEditableTransparencyNoSelection ||
                          filterCase == filterCaseEditableTransparencyWithSelection;
    return (grey ? 1 : 3) + (editable ? 1 : 0);
}

std::vector<int16> acceptedCases(const std::string& name) {
    cli::PropertyList list;
    std::string error;
    const std::vector<uint8_t> bytes = module(name).propertyList();
    EXPECT_TRUE(cli::parsePropertyList(bytes.data(), bytes.size(), &list, &error)) << error;
    std::vector<int16> cases;
    for (int16 c = 1; c <= 7; ++c)
        if (list.acceptsCase(c)) cases.push_back(c);
    return cases;
}

// The calls no module of ours makes, whatever the host.
::testing::AssertionResult noSpaceOrSizeCalls() {
    for (Op op : {Op::BufferSpace, Op::HandleGetSize, Op::HandleSetSize})
        if (ledger().count(op) != 0) return ::testing::AssertionFailure() << opName(op) << " was called";
    return ::testing::AssertionSuccess();
}

// The scratch buffers of a run are obtained one by one in buffer order, each allocated and
// locked before the next is allocated, from whichever source serves it.
::testing::AssertionResult scratchObtainedInOrder(int32_t width, int32_t height) {
    int32_t s = 2 * (std::max(width, height) + 4);
    s = std::max(s, 3 * width + 2184);
    const intptr_t sizes[11] = {4 * s, 32, 16, 16, 0x3000, 16, 16, 16, 16, 16, 16};
    std::vector<Call> steps;
    for (const Call& c : ledger().calls())
        if (c.op == Op::BufferAllocate || c.op == Op::GlobalAlloc || c.op == Op::BufferLock ||
            c.op == Op::GlobalLock)
            steps.push_back(c);
    auto sizeOf = [](const Call& c) { return c.op == Op::BufferAllocate ? c.arg0 : c.arg1; };
    size_t i = 0;
    while (i < steps.size() && !((steps[i].op == Op::BufferAllocate || steps[i].op == Op::GlobalAlloc) &&
                                 sizeOf(steps[i]) == sizes[0]))
        ++i;
    for (int buffer = 0; buffer < 11; ++buffer) {
        if (i >= steps.size() || sizeOf(steps[i]) != sizes[buffer] ||
            (steps[i].op != Op::BufferAllocate && steps[i].op != Op::GlobalAlloc))
            return ::testing::AssertionFailure() << "buffer " << buffer + 1 << " not allocated in its turn";
        ++i;
        if (i >= steps.size() || (steps[i].op != Op::BufferLock && steps[i].op != Op::GlobalLock))
            return ::testing::AssertionFailure() << "buffer " << buffer + 1 << " not locked before the next";
        ++i;
    }
    return ::testing::AssertionSuccess();
}

struct ProfileRun {
    const char* module;
    std::string profile;
};

class HostProfileTest : public ::testing::TestWithParam<ProfileRun> {};

TEST_P(HostProfileTest, EveryCaseTheModuleAcceptsGivesTheFormulasPixels) {
    const HostProfile& profile = *findHostProfile(GetParam().profile);
    int runsChecked = 0;
    checkEveryRun();
    const auto oracle = FilterHost::runObserver;
    FilterHost::runObserver = [&](const RunEpisode& e) {
        oracle(e);
        ++runsChecked;
    };
    for (int16 filterCase : acceptedCases(GetParam().module))
        for (bool grey : {false, true}) {
            SCOPED_TRACE("filter case " + std::to_string(filterCase) + (grey ? ", grey" : ", RGB"));
            resetLedger();
            FilterHost h(module(GetParam().module), profile);
            const Image before = noise(23, 21, planesFor(filterCase, grey), 40 + filterCase);
            h.setImage(before, filterCase);
            if (selectionCase(filterCase)) h.select(5, 3, 17, 19);
            h.setBackground(51400, 25600, 12900);
            const Rect area = h.record().filterRect;

            for (int round = 0; round < 2; ++round) {
                ledger().clearCalls();
                const RunOutcome out = h.run();
                EXPECT_EQ(out.result, noErr) << "round " << round;
                EXPECT_TRUE(out.ended);
                EXPECT_TRUE(noSpaceOrSizeCalls());
                EXPECT_TRUE(scratchObtainedInOrder(area.right - area.left, area.bottom - area.top));
            }
            if (profile.abort) {  // the user cancels on the eighth row step
                ledger().rule(Op::Abort).always = true;
                EXPECT_EQ(h.run().result, userCanceledErr);
                ledger().clearFaults();
            }
            if (profile.advanceState) {  // the host fails on the fourth row
                ledger().rule(Op::AdvanceState).failAt = 4;
                EXPECT_EQ(h.run().result, profile.advanceFailCode);
                ledger().clearFaults();
            }
            EXPECT_TRUE(noMisuse(h));
            EXPECT_TRUE(h.suites().liveBuffers().empty());
        }
    FilterHost::runObserver = oracle;
    EXPECT_GT(runsChecked, 0) << "no run reached the oracle";
}

std::vector<ProfileRun> everyProfileRun() {
    std::vector<ProfileRun> runs;
    for (const char* m : kModuleNames)
        for (const HostProfile& p : hostProfiles()) runs.push_back({m, p.name});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryModuleInEveryHost, HostProfileTest, ::testing::ValuesIn(everyProfileRun()),
                         [](const ::testing::TestParamInfo<ProfileRun>& info) {
                             std::string name = std::string(info.param.module) + "_" + info.param.profile;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
