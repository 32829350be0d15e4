// Checkerveil's kernel through its filterRow hook: every pixel whose row and column add up to an
// odd number, counted from the filter area's top-left pixel, is cleared.
#include "veil_checks.h"

namespace kernel_tests {
namespace {

TEST(CheckerveilHook, ClearsACheckerboardAnchoredAtTheAreasCorner) {
    struct Kind {
        int16 planes, filterCase, outLayerPlanes;
    };
    const Kind kinds[] = {{1, 1, 1}, {3, 2, 3}, {4, 4, 3}, {2, 5, 1}, {5, 1, 3}};
    const std::vector<std::vector<int32_t>> want = {{1, 3}, {0, 2}, {1, 3}};
    for (const Kind& k : kinds)
        EXPECT_EQ(changedColumnsOfArea(4, 3, k.planes, k.filterCase, k.outLayerPlanes), want)
            << k.planes << " planes, filter case " << k.filterCase;
}

TEST(CheckerveilHook, ChangesNothingInAOnePixelArea) {
    EXPECT_EQ(changedColumnsOfArea(1, 1, 3, 1, 3), std::vector<std::vector<int32_t>>{{}});
    EXPECT_EQ(changedColumnsOfArea(1, 1, 4, 4, 3), std::vector<std::vector<int32_t>>{{}});
}

TEST(CheckerveilHook, PaintsTheBackgroundOrClearsTheTransparency) {
    expectChosenPixelsBecome(0, 1);  // row 0, column 1: the area's first chosen pixel
    expectChosenPixelsBecome(3, 6);
}

TEST(CheckerveilHook, LeavesTheRowAloneWhenTheHostMisplacesTheTransparencyByte) {
    expectWrongLayerWordsLeaveTheRow(0);
    expectWrongLayerWordsLeaveTheRow(1);
}

TEST(CheckerveilHook, MatchesTheRuleOnSeededRows) { expectRandomRowsMatch(checkerveilChooses); }

}  // namespace
}  // namespace kernel_tests
