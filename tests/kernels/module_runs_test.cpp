// Each real module run through our host on small pictures: grey and RGB, layers with editable
// transparency, opaque areas with a background colour, and selections at odd offsets, whose
// pattern must follow the filter area. Every pixel is checked against the formulas.
#include <string>

#include "module_facts.h"
#include "module_fixture.h"
#include "pixel_formulas.h"
#include "row_harness.h"

using namespace host;
using namespace testing_support;

namespace kernel_tests {
namespace {

struct Area {
    int16 left, top, right, bottom;
};

Image noiseImage(int32_t width, int32_t height, int32_t planes, uint32_t seed) {
    Image image(width, height, planes);
    SeededRandom noise(seed);
    for (uint8_t& b : image.pixels) b = noise.byte();
    return image;
}

// Runs `module` over `image` in `filterCase` on `area` and returns the image the host holds after.
Image runModule(const char* module, const Image& image, int16 filterCase, Area area,
                Background background = {0, 0, 0}) {
    resetLedger();
    FilterHost h(testing_support::module(module));
    h.setImage(image, filterCase);
    h.setFilterRect(area.top, area.left, area.bottom, area.right);
    h.record().background = {background.red, background.green, background.blue};
    const RunOutcome outcome = h.run();
    EXPECT_EQ(outcome.result, noErr) << module;
    EXPECT_TRUE(outcome.ended) << module;
    EXPECT_TRUE(noMisuse(h)) << module;
    return h.image();
}

std::string where(int32_t x, int32_t y) {
    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

bool inside(Area a, int32_t x, int32_t y) { return x >= a.left && x < a.right && y >= a.top && y < a.bottom; }

// Inside the area every pixel follows the formula, outside every pixel is as it was.
void expectRgbFilterApplied(const Image& before, const Image& after, Area area, Rgb (*formula)(Rgb)) {
    for (int32_t y = 0; y < before.height; ++y)
        for (int32_t x = 0; x < before.width; ++x) {
            const uint8_t* p = before.at(x, y);
            const Rgb want = inside(area, x, y) ? formula({p[0], p[1], p[2]}) : Rgb{p[0], p[1], p[2]};
            const uint8_t* q = after.at(x, y);
            if (Rgb{q[0], q[1], q[2]} != want) {
                ADD_FAILURE() << where(x, y) << " is wrong";
                return;
            }
        }
}

void expectVeilApplied(const Image& before, const Image& after, Area area, int16 filterCase,
                       Background background, bool (*chooses)(int row, int column)) {
    const int transparencyIndex = before.planes <= 2 ? 1 : 3;
    for (int32_t y = 0; y < before.height; ++y)
        for (int32_t x = 0; x < before.width; ++x) {
            std::vector<uint8_t> want(before.at(x, y), before.at(x, y) + before.planes);
            if (inside(area, x, y) && chooses(y - area.top, x - area.left))
                veilPixel(want.data(), before.planes, filterCase, transparencyIndex, background);
            const std::vector<uint8_t> got(after.at(x, y), after.at(x, y) + after.planes);
            if (got != want) {
                ADD_FAILURE() << where(x, y) << " is wrong";
                return;
            }
        }
}

const Area kWhole = {0, 0, 37, 11};
const Area kOddSelection = {3, 5, 30, 10};  // top and left edges on odd image rows and columns

struct RgbFilter {
    const char* module;
    Rgb (*formula)(Rgb);
};

class RgbModuleRun : public ::testing::TestWithParam<RgbFilter> {};

TEST_P(RgbModuleRun, FiltersTheWholeImageAndOnlyTheSelection) {
    const Image before = noiseImage(37, 11, 3, 11);
    expectRgbFilterApplied(before,
                           runModule(GetParam().module, before, filterCaseFlatImageNoSelection, kWhole),
                           kWhole, GetParam().formula);
    expectRgbFilterApplied(
        before, runModule(GetParam().module, before, filterCaseFlatImageWithSelection, kOddSelection),
        kOddSelection, GetParam().formula);
}

TEST_P(RgbModuleRun, LeavesAGreyImageAsItWas) {
    for (int32_t planes : {1, 2}) {
        const Image before = noiseImage(37, 11, planes, 12);
        EXPECT_EQ(runModule(GetParam().module, before, filterCaseFlatImageNoSelection, kWhole).pixels,
                  before.pixels)
            << planes << " planes";
    }
}

// The deliverables whose facts (module_facts.h) give a formula of one kind, with it.
template <typename Filter, typename Formula>
std::vector<Filter> deliverablesWith(Formula ModuleFacts::*formula) {
    std::vector<Filter> out;
    for (const char* name : kModuleNames) {
        const ModuleFacts* f = factsOf(name);
        if (f && f->*formula) out.push_back({name, f->*formula});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(ColourFilters, RgbModuleRun,
                         ::testing::ValuesIn(deliverablesWith<RgbFilter>(&ModuleFacts::colourFormula)),
                         [](const ::testing::TestParamInfo<RgbFilter>& info) {
                             return std::string(info.param.module);
                         });

struct VeilFilter {
    const char* module;
    bool (*chooses)(int row, int column);
};

class VeilModuleRun : public ::testing::TestWithParam<VeilFilter> {};

TEST_P(VeilModuleRun, PaintsOpaqueAreasWithTheBackground) {
    const Background background = {51400, 25600, 12900};
    for (int32_t planes : {1, 3}) {
        const Image before = noiseImage(37, 11, planes, 20 + planes);
        for (int16 filterCase : {filterCaseFlatImageNoSelection, filterCaseFlatImageWithSelection}) {
            const Area area = filterCase == filterCaseFlatImageNoSelection ? kWhole : kOddSelection;
            SCOPED_TRACE(std::to_string(planes) + " planes, filter case " + std::to_string(filterCase));
            expectVeilApplied(before, runModule(GetParam().module, before, filterCase, area, background),
                              area, filterCase, background, GetParam().chooses);
        }
    }
}

TEST_P(VeilModuleRun, ClearsTheTransparencyOfLayers) {
    // Grey and RGB layers: the transparency byte is plane 1 or 3, which our host reports in
    // outLayerPlanes. Protected transparency (cases 6 and 7) paints instead.
    const Background background = {65535, 0, 32768};
    for (int32_t planes : {2, 4}) {
        const Image before = noiseImage(37, 11, planes, 30 + planes);
        for (int16 filterCase :
             {filterCaseEditableTransparencyNoSelection, filterCaseEditableTransparencyWithSelection,
              filterCaseProtectedTransparencyWithSelection}) {
            const Area area =
                filterCase == filterCaseEditableTransparencyNoSelection ? kWhole : kOddSelection;
            SCOPED_TRACE(std::to_string(planes) + " planes, filter case " + std::to_string(filterCase));
            expectVeilApplied(before, runModule(GetParam().module, before, filterCase, area, background),
                              area, filterCase, background, GetParam().chooses);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TransparencyFilters, VeilModuleRun,
                         ::testing::ValuesIn(deliverablesWith<VeilFilter>(&ModuleFacts::veilChooses)),
                         [](const ::testing::TestParamInfo<VeilFilter>& info) {
                             return std::string(info.param.module);
                         });

// The two kinds above take every deliverable: one without a formula would run in neither.
TEST(ModuleRunKinds, TakeEveryDeliverable) {
    for (const char* name : kModuleNames) {
        const ModuleFacts* f = factsOf(name);
        EXPECT_TRUE(f && (f->colourFormula || f->veilChooses)) << name << " has no formula in module_facts.h";
    }
}

}  // namespace
}  // namespace kernel_tests
