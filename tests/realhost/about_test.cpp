// The third-party host's About call on each of our modules, on a (virtual) display: our box
// opens, with its caption and its four pictures, and the call returns once it is closed. The
// host hands About a result word holding 1 and reports its code 4 unless the filter writes
// noErr there (see record_test.cpp); ours writes noErr once its box has been shown and closed,
// so the call answers 0.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "driver_session.h"

using namespace realhost;

namespace {

struct AboutCase {
    const char* module;
    const char* caption;
};

const AboutCase kCases[] = {{"Swapeye", "About swapeye"},
                            {"Lumafold", "About Lumafold"},
                            {"Checkerveil", "About Checkerveil"},
                            {"Rowveil", "About Rowveil"}};

class RealHostAbout : public ::testing::TestWithParam<AboutCase> {
protected:
    void SetUp() override {
        if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display for the About box";
        std::string missing;
        if (!hostDllPresent(&missing)) FAIL() << missing;
    }
};

TEST_P(RealHostAbout, OpensOurBoxAndReturns) {
    const DriverOutput out =
        runDriver(std::string("about \"") + places().plugins + GetParam().module + ".8bf\"");
    ASSERT_FALSE(out.timedOut) << out.text;
    EXPECT_EQ(out.exitCode, 0u) << out.text;
    EXPECT_EQ(out.value("load"), "0") << out.text;
    EXPECT_EQ(out.value("about"), "0") << out.text;  // the host sets 1 first: ours answers noErr
    EXPECT_EQ(out.value("box"), GetParam().caption) << out.text;
    EXPECT_EQ(out.value("pictures"), "4") << out.text;
}

INSTANTIATE_TEST_SUITE_P(AllModules, RealHostAbout, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AboutCase>& i) {
                             return std::string(i.param.module);
                         });

}  // namespace
