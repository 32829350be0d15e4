// Rowveil's kernel through its filterRow hook: every pixel of every odd row of the filter area,
// counted from its top row, is cleared.
#include "veil_checks.h"

namespace kernel_tests {
namespace {

TEST(RowveilHook, ClearsEveryOddRowOfTheArea) {
    struct Kind {
        int16 planes, filterCase, outLayerPlanes;
    };
    const Kind kinds[] = {{1, 1, 1}, {3, 2, 3}, {4, 4, 3}, {2, 5, 1}, {5, 1, 3}};
    const std::vector<std::vector<int32_t>> want = {{}, {0, 1, 2, 3}, {}};
    for (const Kind& k : kinds)
        EXPECT_EQ(changedColumnsOfArea(4, 3, k.planes, k.filterCase, k.outLayerPlanes), want)
            << k.planes << " planes, filter case " << k.filterCase;
}

TEST(RowveilHook, ChangesNothingInAOneRowArea) {
    EXPECT_EQ(changedColumnsOfArea(9, 1, 3, 1, 3), std::vector<std::vector<int32_t>>{{}});
    EXPECT_EQ(changedColumnsOfArea(1, 1, 2, 5, 1), std::vector<std::vector<int32_t>>{{}});
}

TEST(RowveilHook, PaintsTheBackgroundOrClearsTheTransparency) {
    expectChosenPixelsBecome(1, 0);  // row 1, column 0: the area's first chosen pixel
    expectChosenPixelsBecome(5, 39);
}

TEST(RowveilHook, LeavesTheRowAloneWhenTheHostMisplacesTheTransparencyByte) {
    expectWrongLayerWordsLeaveTheRow(1);
}

TEST(RowveilHook, MatchesTheRuleOnSeededRows) { expectRandomRowsMatch(rowveilChooses); }

}  // namespace
}  // namespace kernel_tests
