// Swapeye's kernel: red := mean of green and blue rounded down, green := blue := red; every
// version of the row routine and the filterRow hook, which leaves anything but RGB alone.
#include "cpu_features.h"
#include "rgb_row_checks.h"
#include "row_kernels.h"

namespace kernel_tests {
namespace {

const RgbVersion kVersions[] = {
    {"Scalar", swapStereoRowScalar, nullptr},         {"Sse2", swapStereoRowSse2, processorHasSse2},
    {"Ssse3", swapStereoRowSsse3, processorHasSsse3}, {"Avx2", swapStereoRowAvx2, processorHasAvx2},
    {"FilterRow", throughFilterRow, nullptr},
};

class SwapeyeVersion : public RgbVersionTest {};

TEST_P(SwapeyeVersion, ExchangesTheViews) {
    struct Case {
        Rgb in, out;
    };
    const Case cases[] = {
        {{200, 40, 90}, {65, 200, 200}}, {{0, 255, 255}, {255, 0, 0}},
        {{255, 0, 0}, {0, 255, 255}},    {{10, 20, 31}, {25, 10, 10}},  // the mean rounds down
        {{7, 255, 254}, {254, 7, 7}},                                   // 509 / 2: no carry lost
        {{0, 0, 0}, {0, 0, 0}},          {{255, 255, 255}, {255, 255, 255}},
    };
    for (const Case& c : cases) expectUniformRow(routine(), c.in, c.out);
}

TEST_P(SwapeyeVersion, TwiceDoesNotRestoreUnlikeGreenAndBlue) {
    expectUniformRow(routine(), {65, 200, 200}, {200, 65, 65});
}

TEST_P(SwapeyeVersion, MatchesTheFormulaOnNoiseRowsAndInPlace) { expectNoiseRowsMatch(routine(), swapeyeOf); }

TEST_P(SwapeyeVersion, MatchesTheFormulaForEveryColour) { expectEveryColourMatches(routine(), swapeyeOf); }

INSTANTIATE_TEST_SUITE_P(AllVersions, SwapeyeVersion, ::testing::ValuesIn(kVersions), versionName);

// Without SSE2 the scalar routine; each vector set only where the processor reports it.
TEST(SwapeyeChoice, TakesTheFastestVersionEachProcessorRuns) {
    const RgbRowRoutine expected[] = {swapStereoRowScalar, swapStereoRowSse2, swapStereoRowSsse3,
                                      swapStereoRowAvx2, swapStereoRowAvx2};
    const char* const names[] = {"scalar", "SSE2", "SSSE3", "AVX2", "AVX2"};
    expectChoices(swapStereoRowFor, expected, names, swapeyeOf);
}

TEST(SwapeyeHook, LeavesImagesOtherThanRgbAsDelivered) { expectOnlyRgbRowsChanged(); }

TEST(SwapeyeHook, TouchesNothingInAnAreaWithoutColumns) { expectNothingTouchedWithoutColumns(); }

}  // namespace
}  // namespace kernel_tests
