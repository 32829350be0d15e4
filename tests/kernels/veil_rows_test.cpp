// The row routine both veils share, version by version: pixels first, first + step, ... cleared,
// everything else kept, for wide and narrow pixels, so that the vector versions and the ones
// they hand over to (longer patterns, short rows) all run.
#include <gtest/gtest.h>

#include "cpu_features.h"
#include "pixel_formulas.h"
#include "row_harness.h"
#include "row_kernels.h"

namespace kernel_tests {
namespace {

typedef void (*VeilRoutine)(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                            int32_t step);

struct VeilVersion {
    const char* name;
    VeilRoutine routine;
    bool (*available)();  // the processor check the version needs; null when it needs none
};

const VeilVersion kVersions[] = {
    {"Scalar", veilRowScalar, nullptr},
    {"Sse2", veilRowSse2, processorHasSse2},
    {"Avx2", veilRowAvx2, processorHasAvx2},
    {"Chosen", veilRow, nullptr},
};

class VeilRowVersion : public ::testing::TestWithParam<VeilVersion> {
protected:
    void SetUp() override {
        if (GetParam().available && !GetParam().available()) GTEST_SKIP() << "the processor lacks it";
    }
};

// The row as the formulas write a veil: the bytes the fill names, of the pixels in the run.
std::vector<uint8_t> expectedRow(std::vector<uint8_t> bytes, int32_t pixels, int32_t planes,
                                 const VeilFill& fill, int32_t first, int32_t step) {
    for (int32_t i = first; i < pixels; i += step)
        writeVeil(&bytes[size_t(i) * planes], planes, fill.transparent ? fill.transparencyIndex : -1,
                  fill.red, fill.green, fill.blue, fill.grey);
    return bytes;
}

// Seeded rows of every length worth trying, many plane counts, painted and transparent, every
// step and first pixel, against a guard page on either side.
void expectContractOnSeededRows(VeilRoutine routine) {
    SeededRandom noise(0xBEEF);
    const int32_t planeCounts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 32, 33, 64, 65};
    for (int32_t pixels : rowLengths()) {
        for (int32_t planes : planeCounts) {
            for (int32_t kind = 0; kind < 4; ++kind) {
                VeilFill fill{};
                fill.transparent = kind >= 2;
                fill.transparencyIndex = noise.below(planes);
                fill.red = noise.byte();
                fill.green = noise.byte();
                fill.blue = noise.byte();
                fill.grey = noise.byte();
                const int32_t step = kind % 2 ? 2 : 1;
                const int32_t first = step == 2 ? noise.below(2) : 0;
                const std::vector<uint8_t> before = noise.bytes(size_t(pixels) * planes);
                const GuardedRow::Guard guard = kind % 2 ? GuardedRow::Before : GuardedRow::After;
                GuardedRow row(before.size(), guard);
                row.assign(before);
                routine(row.data(), pixels, planes, fill, first, step);
                ASSERT_EQ(row.bytes(), expectedRow(before, pixels, planes, fill, first, step))
                    << pixels << " pixels of " << planes << " planes, first " << first << ", step " << step
                    << (fill.transparent ? ", transparent" : ", painted");
                ASSERT_TRUE(row.slackIntact()) << pixels << " pixels of " << planes << " planes";
            }
        }
    }
}

TEST_P(VeilRowVersion, MatchesTheContractOnSeededRows) { expectContractOnSeededRows(GetParam().routine); }

INSTANTIATE_TEST_SUITE_P(AllVersions, VeilRowVersion, ::testing::ValuesIn(kVersions),
                         [](const ::testing::TestParamInfo<VeilVersion>& info) {
                             return std::string(info.param.name);
                         });

// Without SSE2 the scalar routine; each vector set only where the processor reports it. The chosen
// version's rows are checked wherever this processor can run it.
TEST(VeilRowChoice, TakesTheFastestVersionEachProcessorRuns) {
    struct Case {
        const char* what;
        unsigned features;
        VeilRoutine expected;
        const char* expectedName;
    };
    const Case cases[] = {
        {"a processor without SSE2", 0, veilRowScalar, "scalar"},
        {"SSE2 only", kFeatureSse2, veilRowSse2, "SSE2"},
        {"SSE2 and SSSE3", kFeatureSse2 | kFeatureSsse3, veilRowSse2, "SSE2"},
        {"AVX2", kFeatureSse2 | kFeatureSsse3 | kFeatureAvx2, veilRowAvx2, "AVX2"},
        {"AVX2 and AVX-512 VBMI", kFeatureSse2 | kFeatureSsse3 | kFeatureAvx2 | kFeatureAvx512Vbmi,
         veilRowAvx2, "AVX2"},
    };
    for (const Case& c : cases) {
        const VeilRoutine chosen = veilRowFor(c.features);
        EXPECT_EQ(chosen, c.expected) << c.what << ": not the " << c.expectedName << " version";
        if ((processorFeatures() & c.features) != c.features) continue;
        SCOPED_TRACE(c.what);
        expectContractOnSeededRows(chosen);
    }
}

}  // namespace
}  // namespace kernel_tests
