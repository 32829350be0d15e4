// The ARM64 row routines under qemu: the NEON versions, and the routine ARM64 chooses, against
// the formulas (pixel_formulas.h) for every colour and every row length, on rows against a
// no-access page on either side, into a separate row and in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixel_formulas.h"
#include "row_harness.h"
#include "row_kernels.h"
#include "seeded_random.h"

namespace neon_tests {
namespace {

using kernel_tests::GuardedRow;

using kernel_tests::Background;
using kernel_tests::everyColourRow;
using kernel_tests::expectedRow;
using kernel_tests::firstDifferentPixel;
using kernel_tests::pixelText;
using kernel_tests::Rgb;
using kernel_tests::rowLengths;
using testing_support::SeededRandom;

// A shared pointer type lets the tests run the NEON and the chosen routines through the same code;
// in and out may be the same row.
typedef void (*RgbRoutine)(const uint8_t* in, uint8_t* out, int32_t pixels);
typedef Rgb (*PixelFormula)(Rgb);

// One entry of the test table: routine is what runs, formula gives the expected pixels, and name
// ends up in the test's name.
struct RgbVersion {
    const char* name;
    RgbRoutine routine;
    PixelFormula formula;
};

// Each formula appears twice, with the NEON routine and with the one ARM64 chooses, so a wrong
// choice can be told from a wrong NEON result.
const RgbVersion kRgbVersions[] = {
    {"SwapeyeNeon", swapStereoRowNeon, kernel_tests::swapeyeOf},
    {"SwapeyeChosen", swapStereoRow, kernel_tests::swapeyeOf},
    {"LumafoldNeon", foldLuminanceRowNeon, kernel_tests::lumafoldOf},
    {"LumafoldChosen", foldLuminanceRow, kernel_tests::lumafoldOf},
};

// The fixture holds no state of its own: each test reads its RgbVersion through GetParam.
class RgbRow : public ::testing::TestWithParam<RgbVersion> {};

// Runs the routine twice on the same source for each length and guard side, first into a separate
// row and then in place, and compares both results with the one expected row.
TEST_P(RgbRow, MatchesTheFormulaOnEveryLengthAgainstGuardPagesAndInPlace) {
    const RgbVersion& v = GetParam();
    // The fixed seed makes a failing row come back with the same bytes on the next run.
    SeededRandom noise(0xA64);
    for (int32_t pixels : rowLengths()) {
        for (GuardedRow::Guard guard : {GuardedRow::After, GuardedRow::Before}) {
            const std::vector<uint8_t> source = noise.bytes(size_t(3) * pixels);
            const std::vector<uint8_t> want = expectedRow(source, v.formula);
            const std::string where = std::to_string(pixels) + " pixels, guard " +
                                      (guard == GuardedRow::After ? "after" : "before");

            GuardedRow in(source.size(), guard), out(source.size(), guard);
            in.assign(source);
            // The output starts as noise, so a pixel the routine skips keeps bytes that are
            // unlikely to equal the expected ones.
            out.assign(noise.bytes(source.size()));
            v.routine(in.data(), out.data(), pixels);
            const int32_t bad = firstDifferentPixel(out.bytes(), want, 3);
            // A result of -1 means that no pixel differs. The streamed text is evaluated only on
            // failure, so pixelText isn't called with -1.
            EXPECT_EQ(bad, -1) << where << ": pixel " << bad << " of " << pixelText(source, bad) << " became "
                               << pixelText(out.bytes(), bad) << ", not " << pixelText(want, bad);
            EXPECT_EQ(in.bytes(), source) << where << ": the input changed";
            EXPECT_TRUE(in.slackIntact() && out.slackIntact()) << where;

            // A fresh row in place: a routine that stored a block before it had loaded all the
            // input it still needs would pass above and fail here.
            GuardedRow shared(source.size(), guard);
            shared.assign(source);
            v.routine(shared.data(), shared.data(), pixels);
            EXPECT_EQ(firstDifferentPixel(shared.bytes(), want, 3), -1) << where << ", in place";
            EXPECT_TRUE(shared.slackIntact()) << where << ", in place";
        }
    }
}

// All 2^24 colours in one row, shuffled so neighbours differ, separately and in place.
TEST_P(RgbRow, MatchesTheFormulaForEveryColour) {
    // The row holds 3 * 2^24 = 50,331,648 bytes, so this test uses plain vectors and one length,
    // and leaves the guard pages and short rows to the test above.
    const RgbVersion& v = GetParam();
    const int32_t pixels = 1 << 24;
    std::vector<uint8_t> in = everyColourRow(), out(in.size(), 0xEE);
    // The expected row has to be worked out before the in-place run, which overwrites in.
    const std::vector<uint8_t> want = expectedRow(in, v.formula);
    v.routine(in.data(), out.data(), pixels);
    const int32_t bad = firstDifferentPixel(out, want, 3);
    EXPECT_EQ(bad, -1) << "colour " << pixelText(in, bad) << " became " << pixelText(out, bad) << ", not "
                       << pixelText(want, bad);
    // This run comes last because it destroys the source colours that the message above prints.
    v.routine(in.data(), in.data(), pixels);
    EXPECT_EQ(firstDifferentPixel(in, want, 3), -1) << "in place";
}

// Makes one set of RgbRow tests for each table entry, with names such as
// Arm64/RgbRow.MatchesTheFormulaForEveryColour/SwapeyeNeon.
INSTANTIATE_TEST_SUITE_P(Arm64, RgbRow, ::testing::ValuesIn(kRgbVersions),
                         [](const ::testing::TestParamInfo<RgbVersion>& info) {
                             // GoogleTest wants these names unique and made of letters, digits and
                             // underscores, so table names can't hold spaces or hyphens.
                             return std::string(info.param.name);
                         });

// Values from the filters' definitions, at every position of a block.
TEST(RgbRowValues, KnownPixelsComeOutAsDefined) {
    // Fixed numbers that don't pass through the formulas, so a mistake shared by a formula and its
    // routine would still show.
    struct Case {
        RgbRoutine routine;
        Rgb in, out;
    };
    // In the first three rows red becomes the mean of green and blue, rounded down, and both of
    // those take the old red: (20 + 31) / 2 gives 25. In the others channels are doubled and
    // limited to 0..255, so 200 gives 255. Bright pixels also lose an equal amount from each
    // channel: 250, 200, 150 double to 500, 400, 300, lose 322 and end as 178, 78, 0.
    const Case cases[] = {
        {swapStereoRowNeon, {200, 40, 90}, {65, 200, 200}},
        {swapStereoRowNeon, {10, 20, 31}, {25, 10, 10}},
        {swapStereoRowNeon, {7, 255, 254}, {254, 7, 7}},
        {foldLuminanceRowNeon, {128, 128, 128}, {255, 255, 255}},
        {foldLuminanceRowNeon, {255, 255, 255}, {4, 4, 4}},
        {foldLuminanceRowNeon, {200, 100, 50}, {255, 200, 100}},
        {foldLuminanceRowNeon, {250, 200, 150}, {178, 78, 0}},
        {foldLuminanceRowNeon, {30, 60, 200}, {60, 120, 255}},
    };
    for (const Case& c : cases) {
        // 37 is no multiple of 8 or 16, so blocks of either size leave pixels over at the end, and
        // the same colour is checked there too.
        const int32_t pixels = 37;
        std::vector<uint8_t> row;
        for (int32_t i = 0; i < pixels; ++i) row.insert(row.end(), c.in.begin(), c.in.end());
        c.routine(row.data(), row.data(), pixels);
        for (int32_t i = 0; i < pixels; ++i)
            ASSERT_EQ((Rgb{row[3 * i], row[3 * i + 1], row[3 * i + 2]}), c.out)
                << "(" << int(c.in[0]) << ", " << int(c.in[1]) << ", " << int(c.in[2]) << ") at pixel " << i;
    }
}

// ---- the veils' routine ----------------------------------------------------------------------

typedef void (*VeilRoutine)(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                            int32_t step);

// The veil counterpart of RgbVersion. It needs no formula, since the test builds its expected rows
// with veilPixel.
struct VeilVersion {
    const char* name;
    VeilRoutine routine;
};

const VeilVersion kVeilVersions[] = {{"Neon", veilRowNeon}, {"Chosen", veilRow}};

class VeilRowTest : public ::testing::TestWithParam<VeilVersion> {};

// Every plane count a host sends (and wide ones that outgrow the vector pattern), painted and
// transparent, every first pixel and step the two veils use, every row length.
TEST_P(VeilRowTest, ClearsExactlyTheChosenPixelsOnEveryLength) {
    // These are 16-bit channels, and the fill below takes their high bytes: 51400 >> 8 is 200,
    // 25600 >> 8 is 100 and 12900 >> 8 is 50.
    const Background background = {51400, 25600, 12900};
    SeededRandom noise(0x5EE1);
    for (int32_t planes : {1, 2, 3, 4, 5, 7, 16, 33}) {
        // Case 1 stands for painting with the background and case 4 for clearing to transparent.
        for (int filterCase : {1, 4}) {
            for (int32_t step : {1, 2}) {
                for (int32_t first = 0; first < step; ++first) {
                    // In case 4 transparency is the last plane; with a single plane that is plane
                    // 0, the only one.
                    const int32_t transparencyIndex = filterCase == 4 ? planes - 1 : 0;
                    VeilFill fill;
                    fill.transparent = filterCase == 4;
                    fill.transparencyIndex = transparencyIndex;
                    fill.red = uint8_t(background.red >> 8);
                    fill.green = uint8_t(background.green >> 8);
                    fill.blue = uint8_t(background.blue >> 8);
                    fill.grey = kernel_tests::greyOf(background);
                    for (int32_t pixels : rowLengths()) {
                        const std::vector<uint8_t> source = noise.bytes(size_t(planes) * pixels);
                        std::vector<uint8_t> want = source;
                        // Only the chosen pixels change in the expected row, so the comparison
                        // also catches writes to their neighbours. With first 1, step 2 and one
                        // pixel nothing is chosen, and the row must come back as it was.
                        for (int32_t i = first; i < pixels; i += step)
                            kernel_tests::veilPixel(&want[size_t(i) * planes], planes, filterCase,
                                                    transparencyIndex, background);
                        for (GuardedRow::Guard guard : {GuardedRow::After, GuardedRow::Before}) {
                            GuardedRow row(source.size(), guard);
                            row.assign(source);
                            GetParam().routine(row.data(), pixels, planes, fill, first, step);
                            const std::string where =
                                std::to_string(pixels) + " pixels of " + std::to_string(planes) +
                                " planes, case " + std::to_string(filterCase) + ", first " +
                                std::to_string(first) + ", step " + std::to_string(step);
                            // ASSERT ends the test at the first bad row; with this many nested
                            // combinations, EXPECT could print thousands of failures.
                            ASSERT_EQ(firstDifferentPixel(row.bytes(), want, planes), -1) << where;
                            ASSERT_TRUE(row.slackIntact()) << where;
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Arm64, VeilRowTest, ::testing::ValuesIn(kVeilVersions),
                         [](const ::testing::TestParamInfo<VeilVersion>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace neon_tests
