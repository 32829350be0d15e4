// A veil's kernel through its filterRow hook: the pixels its rule chooses, counted from the
// filter area's top-left pixel, are cleared, and nothing else is touched. Each veil's program
// links its own filterRow (VELLOWAY_KERNEL_MODULE names it) and takes its row of the table.
#include <string.h>

#include "module_facts.h"
#include "veil_checks.h"

namespace kernel_tests {
namespace {

struct Area {
    int32_t width, height;
    int16 planes, filterCase, outLayerPlanes;
};

struct Position {
    int32_t row, column;
};

struct VeilHookCase {
    const char* module;
    std::vector<std::vector<int32_t>> changedIn4By3;  // the columns each row of a 4 x 3 area changes
    std::vector<Area> untouchedAreas;                 // areas too small for the rule to choose a pixel
    std::vector<Position> chosenPixels;               // pixels the rule chooses
    std::vector<int32_t> chosenRows;                  // rows with chosen pixels
};

const VeilHookCase kCases[] = {
    {"Checkerveil",
     {{1, 3}, {0, 2}, {1, 3}},
     {{1, 1, 3, 1, 3}, {1, 1, 4, 4, 3}},
     {{0, 1}, {3, 6}},  // row 0, column 1: the area's first chosen pixel
     {0, 1}},
    {"Rowveil",
     {{}, {0, 1, 2, 3}, {}},
     {{9, 1, 3, 1, 3}, {1, 1, 2, 5, 1}},
     {{1, 0}, {5, 39}},  // row 1, column 0: the area's first chosen pixel
     {1}},
};

// The linked veil's row of the table, or null.
const VeilHookCase* linkedVeil() {
    for (const VeilHookCase& c : kCases)
        if (strcmp(c.module, VELLOWAY_KERNEL_MODULE) == 0) return &c;
    return nullptr;
}

class VeilHook : public ::testing::Test {
protected:
    void SetUp() override {
        veil_ = linkedVeil();
        ASSERT_NE(veil_, nullptr) << VELLOWAY_KERNEL_MODULE << " has no row in veil_hooks_test.cpp";
        const testing_support::ModuleFacts* facts = testing_support::factsOf(VELLOWAY_KERNEL_MODULE);
        ASSERT_TRUE(facts && facts->veilChooses)
            << VELLOWAY_KERNEL_MODULE << " has no veil rule in module_facts.h";
        chooses_ = facts->veilChooses;
    }
    const VeilHookCase* veil_ = nullptr;
    VeilRule chooses_ = nullptr;
};

TEST_F(VeilHook, ClearsItsPatternAnchoredAtTheAreasCorner) {
    struct Kind {
        int16 planes, filterCase, outLayerPlanes;
    };
    const Kind kinds[] = {{1, 1, 1}, {3, 2, 3}, {4, 4, 3}, {2, 5, 1}, {5, 1, 3}};
    for (const Kind& k : kinds)
        EXPECT_EQ(changedColumnsOfArea(4, 3, k.planes, k.filterCase, k.outLayerPlanes), veil_->changedIn4By3)
            << k.planes << " planes, filter case " << k.filterCase;
}

TEST_F(VeilHook, ChangesNothingInAnAreaTooSmallForItsPattern) {
    for (const Area& a : veil_->untouchedAreas)
        EXPECT_EQ(changedColumnsOfArea(a.width, a.height, a.planes, a.filterCase, a.outLayerPlanes),
                  std::vector<std::vector<int32_t>>(size_t(a.height)))
            << a.width << " x " << a.height;
}

TEST_F(VeilHook, PaintsTheBackgroundOrClearsTheTransparency) {
    for (const Position& p : veil_->chosenPixels) expectChosenPixelsBecome(p.row, p.column);
}

TEST_F(VeilHook, LeavesTheRowAloneWhenTheHostMisplacesTheTransparencyByte) {
    for (int32_t row : veil_->chosenRows) expectWrongLayerWordsLeaveTheRow(row);
}

TEST_F(VeilHook, MatchesTheRuleOnSeededRows) { expectRandomRowsMatch(chooses_); }

}  // namespace
}  // namespace kernel_tests
