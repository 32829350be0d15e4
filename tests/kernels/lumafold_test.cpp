// Lumafold's kernel: luminance folded at mid-grey, each channel's offset from it doubled, then
// clamped; every version of the row routine and the filterRow hook, which leaves anything but
// RGB alone.
#include "cpu_features.h"
#include "rgb_row_checks.h"
#include "row_kernels.h"

namespace kernel_tests {
namespace {

const RgbVersion kVersions[] = {
    {"Scalar", foldLuminanceRowScalar, nullptr},
    {"Sse2", foldLuminanceRowSse2, processorHasSse2},
    {"Ssse3", foldLuminanceRowSsse3, processorHasSsse3},
    {"Avx2", foldLuminanceRowAvx2, processorHasAvx2},
    {"Avx512", foldLuminanceRowAvx512, processorHasAvx512Vbmi},
    {"FilterRow", throughFilterRow, nullptr},
};

class LumafoldVersion : public RgbVersionTest {};

TEST_P(LumafoldVersion, FoldsAGreyRampAtMidGrey) {
    struct Case {
        uint8_t in, out;
    };
    const Case ramp[] = {
        {0, 0},     {64, 128}, {127, 254}, {128, 255},  // Y is 127: 2 x 128 = 256, clamped
        {129, 255},                                     // Y is 128: 258 - 512 + 510 = 256, clamped
        {200, 114}, {255, 4},                           // not 0: Y tops out at 254
    };
    for (const Case& c : ramp) expectUniformRow(routine(), {c.in, c.in, c.in}, {c.out, c.out, c.out});
}

TEST_P(LumafoldVersion, DoublesEachChannelsOffsetAndClamps) {
    struct Case {
        Rgb in, out;
    };
    const Case cases[] = {
        {{100, 50, 50}, {200, 100, 100}},   // Y 64
        {{200, 100, 50}, {255, 200, 100}},  // Y 124, red clamped from 400
        {{250, 200, 150}, {178, 78, 0}},    // Y 208, blue clamped from -22
        {{30, 60, 200}, {60, 120, 255}},    // Y 66, blue clamped from 400
        {{0, 255, 0}, {0, 255, 0}},         // Y 149: 510 - 596 + 510 = 424 and -86
        {{255, 0, 255}, {255, 0, 255}},     // Y 104: 510 clamped, 0
    };
    for (const Case& c : cases) expectUniformRow(routine(), c.in, c.out);
}

TEST_P(LumafoldVersion, MatchesTheFormulaOnNoiseRowsAndInPlace) {
    expectNoiseRowsMatch(routine(), lumafoldOf);
}

TEST_P(LumafoldVersion, MatchesTheFormulaForEveryColour) { expectEveryColourMatches(routine(), lumafoldOf); }

INSTANTIATE_TEST_SUITE_P(AllVersions, LumafoldVersion, ::testing::ValuesIn(kVersions), versionName);

// Without SSE2 the scalar routine; each vector set only where the processor reports it.
TEST(LumafoldChoice, TakesTheFastestVersionEachProcessorRuns) {
    const RgbRowRoutine expected[] = {foldLuminanceRowScalar, foldLuminanceRowSse2, foldLuminanceRowSsse3,
                                      foldLuminanceRowAvx2, foldLuminanceRowAvx512};
    const char* const names[] = {"scalar", "SSE2", "SSSE3", "AVX2", "AVX-512 VBMI"};
    expectChoices(foldLuminanceRowFor, expected, names, lumafoldOf);
}

TEST(LumafoldHook, LeavesImagesOtherThanRgbAsDelivered) { expectOnlyRgbRowsChanged(); }

TEST(LumafoldHook, TouchesNothingInAnAreaWithoutColumns) { expectNothingTouchedWithoutColumns(); }

}  // namespace
}  // namespace kernel_tests
