// How the third-party host drives a filter, as the probe module sees it: the order of the
// calls, what the record holds at each, what its suites answer, and what it keeps between
// runs. Each fact is asserted, so that a different build of the host fails here.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "driver_session.h"
#include "module_facts.h"
#include "test_pictures.h"

using namespace realhost;

namespace {

const int32_t kWidth = 9, kHeight = 6;

class RealHostRecord : public ::testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (!hostDllPresent(&missing)) FAIL() << missing;
    }
    // Two runs of the probe in one process over an RGB picture.
    void runProbe(Roi roi, const std::string& behaviour = "", int runs = 2) {
        before = noisePicture(kWidth, kHeight, kRgb, 3, 77);
        out = executeModule(places().probes + "Probe.8bf", before, roi, &after, &calls, behaviour, "", runs);
        ASSERT_EQ(out.count("execute"), size_t(runs)) << out.text;
        for (const std::string& e : out.values["execute"]) EXPECT_EQ(e, "0");
        EXPECT_EQ(after.pixels, before.pixels);
    }
    std::vector<int> selectors() const {
        std::vector<int> s;
        for (const ProbeCall& c : calls) s.push_back(c.selector());
        return s;
    }
    Picture before, after;
    DriverOutput out;
    std::vector<ProbeCall> calls;
};

std::vector<int> oneRun(int rows) {
    std::vector<int> s = {1, 2, 3};
    for (int i = 0; i < rows; ++i) s.push_back(4);
    s.push_back(5);
    return s;
}

TEST_F(RealHostRecord, ParametersPrepareStartAContinuePerRowAndFinishEveryRun) {
    runProbe({0, 0, 0, 0});
    std::vector<int> want = oneRun(kHeight), second = oneRun(kHeight);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(selectors(), want);
    // The run ends on the Continue that leaves all three rectangles zero; Finish follows.
    for (const ProbeCall& c : calls)
        if (c.selector() == 4 && c["row"] == std::to_string(kHeight - 1)) {
            EXPECT_EQ(c.left.at("inRectOut"), "0,0,0,0");
        }
    // The host's progress callback hears each progress report the filter makes.
    EXPECT_EQ(out.value("progress"), std::to_string(2 * kHeight) + "," + std::to_string(kHeight - 1) + "," +
                                         std::to_string(kHeight));
}

TEST_F(RealHostRecord, FieldsEveryCallSees) {
    runProbe({0, 0, 0, 0});
    const std::string size = std::to_string(kWidth) + "," + std::to_string(kHeight);
    for (const ProbeCall& c : calls) {
        SCOPED_TRACE("selector " + c["selector"]);
        EXPECT_EQ(c["hostSig"], "OHps");  // the bytes "spHO" in memory
        EXPECT_EQ(c["imageMode"], "3");
        EXPECT_EQ(c["filterCase"], "1");
        EXPECT_EQ(c["planes"], "3");
        EXPECT_EQ(c["imageSize"], size);
        EXPECT_EQ(c["wholeSize"], size);
        EXPECT_EQ(c["filterRect"], "0,0," + std::to_string(kHeight) + "," + std::to_string(kWidth));
        EXPECT_EQ(c["background"], "0,0,0");
        EXPECT_EQ(c["foreground"], "255,255,255");  // white as 8-bit values, not 65535
        EXPECT_EQ(c["backColor"], "0,0,0,255");
        EXPECT_EQ(c["foreColor"], "255,255,255,255");
        EXPECT_EQ(c["haveMask"], "0");
        EXPECT_EQ(c["isFloating"], "0");
        EXPECT_EQ(c["supportsPadding"], "0");
        EXPECT_EQ(c["inputRate"], "65536");
        EXPECT_EQ(c["maskRate"], "65536");
        EXPECT_EQ(c["layerPlanes"], "0,0");
        EXPECT_EQ(c["nonLayerPlanes"], "3,3");
        EXPECT_EQ(c["bufferProcs"], "2,8");
        EXPECT_EQ(c["handleProcs"], "1,8");
        EXPECT_EQ(c["abortProc"], "1");
        EXPECT_EQ(c["progressProc"], "1");
        EXPECT_EQ(c["advanceState"], "1");
        EXPECT_GT(atol(c["maxSpace"].c_str()), 0);
    }
}

TEST_F(RealHostRecord, DataAndParametersStartAtZeroEveryRunAndAreKeptWithinIt) {
    runProbe({0, 0, 0, 0});
    // The probe stores 0x5EED00 plus the number of runs it has started in the data word at
    // Parameters; the count lives in the module's statics, which outlast the run.
    int run = -1;
    for (const ProbeCall& c : calls) {
        SCOPED_TRACE("selector " + c["selector"] + " run " + std::to_string(run));
        if (c.selector() == 1) {
            ++run;
            EXPECT_EQ(c["data"], "0");
            EXPECT_EQ(c["parameters"], "0");
            EXPECT_EQ(c["result"], "0");
            continue;
        }
        EXPECT_EQ(c["data"], std::to_string(0x5EED00 + run));
        EXPECT_EQ(c["parametersMark"], "4711");
        EXPECT_EQ(c["result"], "0");
    }
    EXPECT_EQ(run, 1);
}

TEST_F(RealHostRecord, SuitesAndSpace) {
    runProbe({0, 0, 0, 0}, "", 1);
    ASSERT_GE(calls.size(), 3u);
    const ProbeCall& parameters = calls[0];
    // Its handles: zero-filled and lockable, but their size reads 0 and a resize changes nothing
    // while reporting success.
    EXPECT_EQ(parameters["handleSize"], "0");
    EXPECT_EQ(parameters["handleSetSize"], "0");
    EXPECT_EQ(parameters["handleSizeAfter"], "0");
    EXPECT_EQ(parameters["handleLocked"], "1");
    EXPECT_EQ(parameters["handleZeroed"], "1");
    // bufferSpace starts equal to maxSpace, which is what spaceProc answers, in bytes.
    EXPECT_EQ(parameters["bufferSpace"], parameters["maxSpace"]);
    const ProbeCall& prepare = calls[1];
    EXPECT_EQ(prepare["bufferSpaceProc"], prepare["maxSpace"]);
    EXPECT_EQ(prepare["bufferAllocate"], "0");
    EXPECT_EQ(prepare["bufferLocked"], "1");
    // What the filter sets in bufferSpace at Prepare is what Start sees.
    EXPECT_EQ(calls[2]["bufferSpace"], "0");
}

TEST_F(RealHostRecord, RowsAsRequestedWithExactRowBytesAndNoMask) {
    runProbe({0, 0, 0, 0}, "", 1);
    int row = 0;
    for (const ProbeCall& c : calls) {
        if (c.selector() == 3) {
            EXPECT_EQ(c["inRect"], "0,0,0,0");  // nothing requested before Start
            EXPECT_EQ(c["inData"], "0");
        }
        if (c.selector() == 5) {
            EXPECT_EQ(c["inData"], "1");  // the last row's buffers are still there at Finish
            EXPECT_EQ(c["outData"], "1");
        }
        if (c.selector() != 4) continue;
        SCOPED_TRACE("row " + std::to_string(row));
        const std::string rect =
            std::to_string(row) + ",0," + std::to_string(row + 1) + "," + std::to_string(kWidth);
        EXPECT_EQ(c["inRect"], rect);
        EXPECT_EQ(c["outRect"], rect);
        EXPECT_EQ(c["maskRect"], "0,0,0,0");
        EXPECT_EQ(c["inPlanes"], "0,2");
        EXPECT_EQ(c["inRowBytes"], std::to_string(kWidth * 3));
        EXPECT_EQ(c["outRowBytes"], std::to_string(kWidth * 3));
        EXPECT_EQ(c["maskData"], "0");
        EXPECT_EQ(c["abort"], "0");
        ++row;
    }
    EXPECT_EQ(row, kHeight);
}

TEST_F(RealHostRecord, ASelectionIsTheFilterAreaWithTheFlatImageCaseAndNoMask) {
    runProbe({1, 2, 5, 7}, "", 1);
    for (const ProbeCall& c : calls) {
        EXPECT_EQ(c["filterRect"], "1,2,5,7");
        EXPECT_EQ(c["filterCase"], "1");
        EXPECT_EQ(c["haveMask"], "0");
        EXPECT_EQ(c["imageSize"], std::to_string(kWidth) + "," + std::to_string(kHeight));
    }
    EXPECT_EQ(selectors(), oneRun(4));
}

TEST_F(RealHostRecord, AdvanceStateAnswersNoErrorAndTheRunGoesOn) {
    runProbe({0, 0, 0, 0}, "advance", 1);
    int advanced = 0;
    for (const ProbeCall& c : calls)
        if (!c["advanced"].empty()) {
            EXPECT_EQ(c["advanced"], "0");
            ++advanced;
        }
    EXPECT_EQ(advanced, kHeight);  // at Start and at every Continue but the last
    EXPECT_EQ(selectors(), oneRun(kHeight));
}

// About: the data word 0 and the result word already 1; the call answers 4 unless the filter
// writes noErr to the result word.
TEST(RealHostRecordAbout, StartsWithResultOneAndAnswersFourUnlessTheFilterClearsIt) {
    std::string missing;
    if (!hostDllPresent(&missing)) FAIL() << missing;
    for (const char* behaviour : {"", "about-clears"}) {
        SCOPED_TRACE(behaviour);
        const std::string log = workFile("about.log");
        DeleteFileA(log.c_str());
        SetEnvironmentVariableA("VELLOWAY_PROBE_LOG", log.c_str());
        const DriverOutput out = runDriver("about \"" + places().probes + "Probe.8bf\"", behaviour);
        SetEnvironmentVariableA("VELLOWAY_PROBE_LOG", nullptr);
        EXPECT_EQ(out.value("load"), "0") << out.text;
        EXPECT_EQ(out.value("about"), *behaviour ? "0" : "4") << out.text;
        FILE* f = fopen(log.c_str(), "r");
        ASSERT_TRUE(f != nullptr);
        char line[256] = {};
        const bool read = fgets(line, sizeof line, f) != nullptr;
        fclose(f);
        ASSERT_TRUE(read);
        EXPECT_STREQ(line, "call selector=0 data=0 result=1\n");
    }
}

TEST(RealHostRecordEnumeration, ListsEveryDeliverableUnderVelloway) {
    std::string missing;
    if (!hostDllPresent(&missing)) FAIL() << missing;
    const DriverOutput out =
        runDriver("list \"" + places().plugins.substr(0, places().plugins.size() - 1) + "\"");
    EXPECT_EQ(out.value("setPath"), "0") << out.text;
    EXPECT_EQ(out.value("enumerate"), "0") << out.text;
    // The names as our property lists count them (Swapeye's count covers a blank), up to the
    // first zero byte.
    std::vector<std::string> want;
    for (const char* name : {VELLOWAY_MODULE_NAMES}) {
        const testing_support::ModuleFacts* f = testing_support::factsOf(name);
        ASSERT_NE(f, nullptr) << name << " is not in module_facts.h";
        const std::string menu(f->menuName, strnlen(f->menuName, size_t(f->menuNameLength)));
        want.push_back("Velloway|" + menu + "|ENTRYPOINT|" + places().plugins + name + ".8bf");
    }
    std::sort(want.begin(), want.end());
    auto got = out.values.count("plugin") ? out.values.at("plugin") : std::vector<std::string>{};
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << out.text;
}

}  // namespace
