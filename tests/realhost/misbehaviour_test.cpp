// What the third-party host does with a filter that misbehaves on purpose: the probe crashes,
// asks for rows outside the picture, never ends its loop, ends it with rectangles that are
// empty but not zero, or returns an error from Start, Continue or Finish. Misbehaving probe
// runs write each delivered row inverted, so the picture shows whether the host kept what the
// filter wrote. Each observed behaviour is asserted, so that a changed host fails here.
#include <gtest/gtest.h>

#include "driver_session.h"
#include "test_pictures.h"

using namespace realhost;

namespace {

const int32_t kWidth = 7, kHeight = 5;
const int kNeverEndsCap = 300;  // the probe's own limit; the host sets none below it

enum class Kept {
    Nothing,       // the picture comes back as it was
    AreaInverted,  // every row of the filter area, inverted
    FirstRow,      // only the first row of the area, inverted
    NoPicture,     // the driver did not live to write one
};

struct Misbehaviour {
    const char* name;
    const char* behaviour;
    const char* code;
    Roi roi;
    const char* execute;  // what pspiPlugInExecute returned ("" when it never returned)
    DWORD exitCode;       // the driver's
    int continues;        // Continue calls the probe received
    bool finish;          // whether Finish came
    Kept kept;
};

const Roi kWhole = {0, 0, 0, 0};
const Roi kInner = {1, 2, 4, 6};

const Misbehaviour kCases[] = {
    // A well-behaved run that writes: the control for what "kept" looks like.
    {"GoodRunKeepsWhatItWrote", "invert", "", kWhole, "0", 0, kHeight, true, Kept::AreaInverted},
    // The access violation is not caught: it ends the program that embeds the host.
    {"CrashInContinueEndsTheEmbeddingProgram", "crash", "", kWhole, "", 4, 2, false, Kept::NoPicture},
    // Clipped in place, no data, no error.
    {"RowsOutsideThePictureAreClippedAndDeliverNoData", "outside", "", kWhole, "0", 0, 1, true,
     Kept::Nothing},
    // No cap on Continue: a request left standing is served again and again.
    {"ARequestLeftStandingIsServedWithoutLimit", "never-ends", "", kWhole, "0", 0, kNeverEndsCap, true,
     Kept::FirstRow},
    // Only a zero `right` ends the loop: empty rectangles at the area's corner do not.
    {"EmptyRectanglesThatAreNotZeroDoNotEndTheRun", "empty-not-zero", "", kInner, "0", 0, kNeverEndsCap, true,
     Kept::AreaInverted},
    // Any non-zero result is "cancelled": the run stops, no Finish, the picture is left as it was.
    {"AnErrorFromContinueCancelsAndDiscards", "fail-continue", "-30100", kWhole, "5", 0, 3, false,
     Kept::Nothing},
    {"APositiveCodeFromContinueCancelsAndDiscards", "fail-continue", "1", kInner, "5", 0, 3, false,
     Kept::Nothing},
    {"UserCanceledFromContinueCancelsAndDiscards", "fail-continue", "-128", kWhole, "5", 0, 3, false,
     Kept::Nothing},
    {"OutOfMemoryFromContinueCancelsAndDiscards", "fail-continue", "-108", kWhole, "5", 0, 3, false,
     Kept::Nothing},
    {"AnErrorFromStartCancelsWithoutContinueOrFinish", "fail-start", "-30100", kWhole, "5", 0, 0, false,
     Kept::Nothing},
    // An error from Finish is not looked at: the run succeeds and its output stays.
    {"AnErrorFromFinishIsIgnored", "fail-finish", "-30100", kWhole, "0", 0, kHeight, true,
     Kept::AreaInverted},
};

Picture inverted(const Picture& p, Roi area, int rows) {
    Picture q = p;
    for (int y = area.top; y < area.top + rows; ++y)
        for (int x = area.left; x < area.right; ++x)
            for (int c = 0; c < p.channels; ++c) q.at(x, y)[c] = uint8_t(255 - p.at(x, y)[c]);
    return q;
}

class RealHostMisbehaviour : public ::testing::TestWithParam<Misbehaviour> {
protected:
    void SetUp() override {
        std::string missing;
        if (!hostDllPresent(&missing)) FAIL() << missing;
    }
};

TEST_P(RealHostMisbehaviour, WhatTheHostDoes) {
    const Misbehaviour& m = GetParam();
    const Picture before = noisePicture(kWidth, kHeight, kRgb, 3, 5);
    Picture after;
    std::vector<ProbeCall> calls;
    const DriverOutput out =
        executeModule(places().probes + "Probe.8bf", before, m.roi, &after, &calls, m.behaviour, m.code);
    ASSERT_FALSE(out.timedOut) << out.text;
    EXPECT_EQ(out.exitCode, m.exitCode) << out.text;
    EXPECT_EQ(out.value("execute"), m.execute) << out.text;
    if (m.exitCode == 4) {
        EXPECT_EQ(out.value("unhandled"), "c0000005") << out.text;
    }

    int continues = 0, finishes = 0, starts = 0;
    for (const ProbeCall& c : calls) {
        continues += c.selector() == 4;
        finishes += c.selector() == 5;
        starts += c.selector() == 3;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(continues, m.continues);
    EXPECT_EQ(finishes, m.finish ? 1 : 0);

    const Roi area = m.roi.none() ? Roi{0, 0, kHeight, kWidth} : m.roi;
    switch (m.kept) {
    case Kept::Nothing:
        EXPECT_EQ(after.pixels, before.pixels);
        break;
    case Kept::AreaInverted:
        EXPECT_EQ(after.pixels, inverted(before, area, area.bottom - area.top).pixels);
        break;
    case Kept::FirstRow:
        EXPECT_EQ(after.pixels, inverted(before, area, 1).pixels);
        break;
    case Kept::NoPicture:
        EXPECT_TRUE(after.pixels.empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Probe, RealHostMisbehaviour, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Misbehaviour>& i) {
                             return std::string(i.param.name);
                         });

// The request below and right of the picture: the host clips its bottom and right edges to
// the picture in place and leaves top and left, which makes the rectangle inside out; it
// delivers no buffers, and the row bytes follow the clipped width.
TEST(RealHostMisbehaviourDetail, AnOutsideRequestIsClippedInPlaceToAnInsideOutRectangle) {
    std::string missing;
    if (!hostDllPresent(&missing)) FAIL() << missing;
    const Picture before = noisePicture(kWidth, kHeight, kRgb, 3, 6);
    std::vector<ProbeCall> calls;
    executeModule(places().probes + "Probe.8bf", before, kWhole, nullptr, &calls, "outside");
    const ProbeCall* start = nullptr;
    const ProbeCall* next = nullptr;
    for (const ProbeCall& c : calls) {
        if (c.selector() == 3) start = &c;
        if (c.selector() == 4 && !next) next = &c;
    }
    ASSERT_TRUE(start && next);
    // Asked: rows h+3 to h+5, columns w-2 to w+5.
    EXPECT_EQ(start->left.at("inRectOut"), std::to_string(kHeight + 3) + "," + std::to_string(kWidth - 2) +
                                               "," + std::to_string(kHeight + 5) + "," +
                                               std::to_string(kWidth + 5));
    const std::string clipped = std::to_string(kHeight + 3) + "," + std::to_string(kWidth - 2) + "," +
                                std::to_string(kHeight) + "," + std::to_string(kWidth);
    EXPECT_EQ((*next)["inRect"], clipped);
    EXPECT_EQ((*next)["outRect"], clipped);
    EXPECT_EQ((*next)["outsideData"], "0,0");
    EXPECT_EQ((*next)["inRowBytes"], std::to_string(2 * 3));
}

// The loop goes on while a rectangle's right edge is non-zero: the probe's empty rectangles at
// the area's corner (right = its left edge, 2) are served again until the probe stops itself.
TEST(RealHostMisbehaviourDetail, OnlyAZeroRightEdgeEndsTheLoop) {
    std::string missing;
    if (!hostDllPresent(&missing)) FAIL() << missing;
    const Picture before = noisePicture(kWidth, kHeight, kRgb, 3, 7);
    std::vector<ProbeCall> calls;
    executeModule(places().probes + "Probe.8bf", before, kInner, nullptr, &calls, "empty-not-zero");
    int servedEmpty = 0;
    for (const ProbeCall& c : calls)
        if (c.selector() == 4 && c["inRect"] == "1,2,1,2") ++servedEmpty;
    EXPECT_EQ(servedEmpty, kNeverEndsCap - (kInner.bottom - kInner.top));
}

}  // namespace
