// Where the About box goes, as plain arithmetic: a caption button left of the reference area's
// centre, a third of the way down, pushed back only from the right and bottom screen edges.
#include <gtest/gtest.h>

#include "dialog_placement.h"

namespace {

struct Case {
    const char* what;
    PlacementInput in;
    long x, y;
};

// Reference area (left, top, right, bottom), box w x h, caption button, system menu, screen.
const Case kCases[] = {
    {"centred on a 1024x768 desktop",
     {0, 0, 1024, 768, 300, 250, 18, true, 1024, 768},
     (1024 - 300) / 2 - 18,
     (768 - 250) / 3},
    {"no system menu shifts by two thirds of a button",
     {0, 0, 1024, 768, 300, 250, 18, false, 1024, 768},
     (1024 - 300) / 2 - 12,
     (768 - 250) / 3},
    {"two thirds of 16 truncate to 11",
     {0, 0, 1024, 768, 300, 250, 16, false, 1024, 768},
     (1024 - 300) / 2 - 11,
     (768 - 250) / 3},
    {"two thirds of 21 are 14",
     {0, 0, 1024, 768, 300, 250, 21, false, 1024, 768},
     (1024 - 300) / 2 - 14,
     (768 - 250) / 3},
    {"an offset reference window",
     {100, 50, 700, 650, 200, 150, 18, true, 1024, 768},
     100 + (600 - 200) / 2 - 18,
     50 + (600 - 150) / 3},
    {"odd slack halves and thirds round down",
     {0, 0, 501, 502, 200, 200, 18, true, 1024, 768},
     150 - 18,
     100},
    {"wider than the reference: no slack, x goes below the left edge",
     {10, 20, 210, 520, 400, 100, 18, true, 1024, 768},
     10 - 18,
     20 + (500 - 100) / 3},
    {"taller than the reference: y is the reference top",
     {10, 20, 810, 220, 100, 400, 18, true, 1024, 768},
     10 + (800 - 100) / 2 - 18,
     20},
    {"past the right screen edge moves back inside",
     {800, 0, 1800, 768, 300, 250, 18, true, 1024, 768},
     1024 - 300,
     (768 - 250) / 3},
    {"wider than the screen goes to 0",
     {0, 0, 1024, 768, 1200, 250, 18, true, 1024, 768},
     0,
     (768 - 250) / 3},
    {"past the bottom screen edge moves back inside",
     {0, 600, 1024, 1400, 300, 250, 18, true, 1024, 768},
     (1024 - 300) / 2 - 18,
     768 - 250},
    {"taller than the screen goes to 0",
     {0, 0, 1024, 768, 300, 900, 18, true, 1024, 768},
     (1024 - 300) / 2 - 18,
     0},
    {"a negative x is not raised", {0, 0, 300, 300, 290, 100, 18, true, 1024, 768}, 5 - 18, 66},
};

TEST(DialogPlacement, FollowsTheReferenceAreaAndTheRightAndBottomScreenEdges) {
    for (const Case& c : kCases) {
        const PlacementPoint at = placeDialog(c.in);
        EXPECT_EQ(at.x, c.x) << c.what;
        EXPECT_EQ(at.y, c.y) << c.what;
    }
}

}  // namespace
