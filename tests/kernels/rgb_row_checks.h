// Checks shared by the two RGB kernels, Swapeye and Lumafold: each version of a row routine
// against the per-pixel formula, on rows against guard pages, with separate and shared buffers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu_features.h"
#include "pixel_formulas.h"
#include "row_harness.h"

namespace kernel_tests {

typedef void (*RgbRowRoutine)(const uint8_t* in, uint8_t* out, int32_t pixels);
typedef Rgb (*PixelFormula)(Rgb);

// The processors the run-time choice tells apart, as the features each reports.
struct Processor {
    const char* what;
    unsigned features;
};
const Processor kProcessors[] = {
    {"a processor without SSE2 (any x86 before the Pentium 4)", 0},
    {"SSE2 only", kFeatureSse2},
    {"SSE2 and SSSE3", kFeatureSse2 | kFeatureSsse3},
    {"AVX2", kFeatureSse2 | kFeatureSsse3 | kFeatureAvx2},
    {"AVX2 and AVX-512 VBMI", kFeatureSse2 | kFeatureSsse3 | kFeatureAvx2 | kFeatureAvx512Vbmi},
};

// One version of a kernel: a row routine, or the deliverable's filterRow through RowCall.
struct RgbVersion {
    const char* name;
    RgbRowRoutine routine;
    bool (*available)();  // the processor check the version needs; null when it needs none
};

inline std::string versionName(const ::testing::TestParamInfo<RgbVersion>& info) { return info.param.name; }

// The deliverable's filterRow, called as a row routine.
inline void throughFilterRow(const uint8_t* in, uint8_t* out, int32_t pixels) {
    RowCall call(const_cast<uint8_t*>(in), out, pixels, 3);
    call.run();
}

// Tests over every version of a routine; a version the processor lacks is skipped.
class RgbVersionTest : public ::testing::TestWithParam<RgbVersion> {
protected:
    void SetUp() override {
        if (GetParam().available && !GetParam().available()) GTEST_SKIP() << "the processor lacks it";
    }
    RgbRowRoutine routine() const { return GetParam().routine; }
};

// Seeded noise rows of every length worth trying, each against a guard page on either side,
// into a separate output row (whose old contents must not matter, and the input must not change)
// and in place.
inline void expectNoiseRowsMatch(RgbRowRoutine routine, PixelFormula formula) {
    SeededRandom noise(0xC0FFEE);
    for (int32_t pixels : rowLengths()) {
        for (GuardedRow::Guard guard : {GuardedRow::After, GuardedRow::Before}) {
            const std::vector<uint8_t> source = noise.bytes(size_t(3) * pixels);
            const std::vector<uint8_t> want = expectedRow(source, formula);
            const char* side = guard == GuardedRow::After ? "guard after" : "guard before";

            GuardedRow in(source.size(), guard), out(source.size(), guard);
            in.assign(source);
            out.assign(noise.bytes(source.size()));
            routine(in.data(), out.data(), pixels);
            const int32_t bad = firstDifferentPixel(out.bytes(), want);
            EXPECT_EQ(bad, -1) << pixels << " pixels, " << side << ": pixel " << bad << " of "
                               << pixelText(source, bad) << " became " << pixelText(out.bytes(), bad)
                               << ", not " << pixelText(want, bad);
            EXPECT_EQ(in.bytes(), source) << pixels << " pixels, " << side << ": the input changed";
            EXPECT_TRUE(in.slackIntact() && out.slackIntact()) << pixels << " pixels, " << side;

            GuardedRow shared(source.size(), guard);
            shared.assign(source);
            routine(shared.data(), shared.data(), pixels);
            const int32_t badInPlace = firstDifferentPixel(shared.bytes(), want);
            EXPECT_EQ(badInPlace, -1) << pixels << " pixels in place, " << side << ": pixel " << badInPlace
                                      << " of " << pixelText(source, badInPlace);
            EXPECT_TRUE(shared.slackIntact()) << pixels << " pixels in place, " << side;
        }
    }
}

// The version a chooser picks for each processor of kProcessors (expected[i] for kProcessors[i]),
// and that version's pixels on every row length, wherever this processor can run it.
inline void expectChoices(RgbRowRoutine (*choose)(unsigned), const RgbRowRoutine* expected,
                          const char* const* expectedNames, PixelFormula formula) {
    for (size_t i = 0; i < sizeof kProcessors / sizeof kProcessors[0]; ++i) {
        const Processor& p = kProcessors[i];
        const RgbRowRoutine chosen = choose(p.features);
        EXPECT_EQ(chosen, expected[i]) << p.what << ": not the " << expectedNames[i] << " version";
        if ((processorFeatures() & p.features) != p.features) continue;
        SCOPED_TRACE(p.what);
        expectNoiseRowsMatch(chosen, formula);
    }
}

// All 2^24 colours in one row, so every colour meets the vector code at every position class.
inline void expectEveryColourMatches(RgbRowRoutine routine, PixelFormula formula) {
    const int32_t pixels = 1 << 24;
    std::vector<uint8_t> in = everyColourRow(), out(in.size(), 0xEE);
    routine(in.data(), out.data(), pixels);
    const std::vector<uint8_t> want = expectedRow(in, formula);
    const int32_t bad = firstDifferentPixel(out, want);
    EXPECT_EQ(bad, -1) << "colour " << pixelText(in, bad) << " became " << pixelText(out, bad) << ", not "
                       << pixelText(want, bad);
}

// A row made of one pixel, long enough to put it at every position of the vector code.
inline void expectUniformRow(RgbRowRoutine routine, Rgb in, Rgb want) {
    const int32_t pixels = 97;
    std::vector<uint8_t> row;
    for (int32_t i = 0; i < pixels; ++i) row.insert(row.end(), in.begin(), in.end());
    GuardedRow buffer(row.size(), GuardedRow::After);
    buffer.assign(row);
    routine(buffer.data(), buffer.data(), pixels);
    const std::vector<uint8_t> got = buffer.bytes();
    for (int32_t i = 0; i < pixels; ++i) {
        const Rgb p = {got[3 * i], got[3 * i + 1], got[3 * i + 2]};
        if (p != want) {
            ADD_FAILURE() << "(" << int(in[0]) << ", " << int(in[1]) << ", " << int(in[2]) << ") at pixel "
                          << i << " became " << pixelText(got, i) << ", not (" << int(want[0]) << ", "
                          << int(want[1]) << ", " << int(want[2]) << ")";
            return;
        }
    }
}

// The hook of an RGB kernel leaves every other plane count as delivered, input and output.
inline void expectOnlyRgbRowsChanged() {
    SeededRandom noise(7);
    for (int16 planes : {int16(1), int16(2), int16(4), int16(5), int16(0), int16(-3)}) {
        const int32_t pixels = 64;
        const size_t bytes = size_t(pixels) * (planes > 0 ? planes : 1);
        const std::vector<uint8_t> in = noise.bytes(bytes), out = noise.bytes(bytes);
        GuardedRow inRow(bytes, GuardedRow::After), outRow(bytes, GuardedRow::After);
        inRow.assign(in);
        outRow.assign(out);
        RowCall(inRow.data(), outRow.data(), pixels, planes).run();
        EXPECT_EQ(outRow.bytes(), out) << planes << " planes";
        EXPECT_EQ(inRow.bytes(), in) << planes << " planes";
    }
}

// An area without columns: rows of no bytes sit right on the guard page, so any access faults.
inline void expectNothingTouchedWithoutColumns() {
    GuardedRow in(0, GuardedRow::After), out(0, GuardedRow::After);
    for (int32_t pixels : {0, -1, -40}) RowCall(in.data(), out.data(), pixels, 3).run();
    EXPECT_TRUE(in.slackIntact() && out.slackIntact());
}

}  // namespace kernel_tests
