// Each of our four modules run through the third-party host on RGB, RGB with transparency,
// grey and grey with transparency pictures, whole and with a selection, every pixel compared
// with the formulas. The host hands a filter its own filter case, planes, filter area and
// background; the expectations take them from what a probe module was handed for the same
// picture and selection (and the probe's run checks that it was handed the picture's rows).
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <tuple>

#include "driver_session.h"
#include "module_facts.h"
#include "pixel_formulas.h"
#include "test_pictures.h"

using namespace realhost;
using kernel_tests::Background;
using kernel_tests::Rgb;

namespace {

struct Kind {
    const char* name;
    int type;
    int channels;
};

const Kind kKinds[] = {
    {"Rgb", kRgb, 3}, {"RgbAlpha", kRgba, 4}, {"Grey", kGray, 1}, {"GreyAlpha", kGraya, 2}};

struct Area {
    const char* name;
    Roi roi;
};

// The selection's top and left edges lie on odd rows and columns, so a pattern anchored at the
// picture's corner instead of the area's would show.
const Area kAreas[] = {{"Whole", {0, 0, 0, 0}}, {"Selection", {5, 3, 10, 30}}};

const int32_t kWidth = 37, kHeight = 11;

// What the host handed a filter for one picture and selection, as the probe saw it at Start.
struct Handed {
    int top = 0, left = 0, bottom = 0, right = 0;  // filterRect
    int planes = 0, filterCase = 0, transparencyPlane = 0;
    Background background = {0, 0, 0};
};

Picture pictureOf(const Kind& kind) {
    return noisePicture(kWidth, kHeight, kind.type, kind.channels, 1000u + unsigned(kind.type));
}

std::string probePath(bool opaque) { return places().probes + (opaque ? "ProbeOpaque.8bf" : "Probe.8bf"); }

// The probe's run over the picture: the host must hand it every row of its filter area, in
// order, holding the picture's own bytes (colour planes first), and the picture must come back
// unchanged. Returns what the host handed it.
Handed probe(bool opaque, const Kind& kind, const Area& area) {
    static std::map<std::tuple<bool, int, int>, Handed> learned;
    const auto key = std::make_tuple(opaque, kind.type, area.roi.top);
    auto it = learned.find(key);
    if (it != learned.end()) return it->second;

    const Picture before = pictureOf(kind);
    Picture after;
    std::vector<ProbeCall> calls;
    const DriverOutput out = executeModule(probePath(opaque), before, area.roi, &after, &calls);
    EXPECT_EQ(out.value("execute"), "0") << out.text;
    EXPECT_EQ(after.pixels, before.pixels) << "the probe changes nothing";

    Handed h;
    const ProbeCall* start = nullptr;
    for (const ProbeCall& c : calls)
        if (c.selector() == 3) start = &c;
    if (start == nullptr) {
        ADD_FAILURE() << "the probe was never started";
        return h;
    }
    const std::vector<long> rect = numbers((*start)["filterRect"]);
    const std::vector<long> back = numbers((*start)["background"]);
    const std::vector<long> layer = numbers((*start)["layerPlanes"]);
    if (rect.size() != 4 || back.size() != 3 || layer.size() != 2) {
        ADD_FAILURE() << "unreadable probe log";
        return h;
    }
    h.top = int(rect[0]), h.left = int(rect[1]), h.bottom = int(rect[2]), h.right = int(rect[3]);
    h.planes = atoi((*start)["planes"].c_str());
    h.filterCase = atoi((*start)["filterCase"].c_str());
    h.transparencyPlane = int(layer[1]);
    h.background = {uint16_t(back[0]), uint16_t(back[1]), uint16_t(back[2])};

    // Every row of the area was delivered once, top to bottom, with the picture's bytes.
    std::vector<const ProbeCall*> continues;
    for (const ProbeCall& c : calls)
        if (c.selector() == 4) continues.push_back(&c);
    EXPECT_EQ(int(continues.size()), h.bottom - h.top);
    for (size_t i = 0; i < continues.size(); ++i) {
        const int y = h.top + int(i);
        std::vector<uint8_t> row;
        for (int x = h.left; x < h.right; ++x)
            for (int p = 0; p < h.planes; ++p) row.push_back(before.at(x, y)[p]);
        char want[16];
        snprintf(want, sizeof want, "%08lx", static_cast<unsigned long>(hashBytes(row)));
        EXPECT_EQ((*continues[i])["inHash"], want) << "row " << y;
        EXPECT_EQ((*continues[i])["inRowBytes"], std::to_string((h.right - h.left) * h.planes))
            << "row " << y;
    }
    learned[key] = h;
    return h;
}

struct Module {
    const char* name;
    const testing_support::ModuleFacts* facts;  // null: no formula, which fails its cases
    bool rgbOnly() const { return facts->colourFormula != nullptr; }  // formula on three planes only
};

// The deliverables as the build lists them.
std::vector<Module> everyModule() {
    std::vector<Module> out;
    for (const char* name : {VELLOWAY_MODULE_NAMES}) out.push_back({name, testing_support::factsOf(name)});
    return out;
}

// The picture as the module must leave it: the formula inside the area the host handed it,
// computed on the planes it handed over; every other byte as it was.
Picture expected(const Module& m, const Picture& before, const Handed& h) {
    Picture want = before;
    for (int y = h.top; y < h.bottom; ++y)
        for (int x = h.left; x < h.right; ++x) {
            uint8_t* p = want.at(x, y);
            if (m.rgbOnly()) {
                if (h.planes != 3) continue;
                const Rgb out = m.facts->colourFormula({p[0], p[1], p[2]});
                p[0] = out[0], p[1] = out[1], p[2] = out[2];
            } else if (m.facts->veilChooses(y - h.top, x - h.left)) {
                kernel_tests::veilPixel(p, h.planes, h.filterCase, h.transparencyPlane, h.background);
            }
        }
    return want;
}

class ThroughTheRealHost : public ::testing::TestWithParam<std::tuple<Module, Kind, Area>> {
protected:
    void SetUp() override {
        std::string missing;
        if (!hostDllPresent(&missing)) FAIL() << missing;
    }
};

TEST_P(ThroughTheRealHost, GivesTheFormulasPixelsOnTheAreaItWasHanded) {
    const Module& m = std::get<0>(GetParam());
    ASSERT_NE(m.facts, nullptr) << m.name << " has no formula in module_facts.h";
    const Kind& kind = std::get<1>(GetParam());
    const Area& area = std::get<2>(GetParam());
    const Handed h = probe(m.rgbOnly(), kind, area);
    ASSERT_GT(h.planes, 0);

    const Picture before = pictureOf(kind);
    Picture after;
    const DriverOutput out =
        executeModule(places().plugins + m.name + ".8bf", before, area.roi, &after, nullptr);
    ASSERT_EQ(out.value("execute"), "0") << out.text;
    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    const Picture want = expected(m, before, h);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            for (int p = 0; p < kind.channels; ++p)
                if (after.at(x, y)[p] != want.at(x, y)[p]) {
                    FAIL() << "pixel (" << x << ", " << y << ") byte " << p << " is "
                           << int(after.at(x, y)[p]) << ", the formula gives " << int(want.at(x, y)[p])
                           << " (filter case " << h.filterCase << ", " << h.planes << " planes)";
                }
    // A run that filters must have changed something wherever the formula does.
    if (want.pixels != before.pixels) {
        EXPECT_NE(after.pixels, before.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(AllModules, ThroughTheRealHost,
                         ::testing::Combine(::testing::ValuesIn(everyModule()), ::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kAreas)),
                         [](const ::testing::TestParamInfo<std::tuple<Module, Kind, Area>>& i) {
                             return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name +
                                    std::get<2>(i.param).name;
                         });

// What the host hands over differs from our host: recorded so that a changed DLL shows. The
// selection arrives as the filter area but with the flat-image case and no mask; a picture
// with transparency is a layer with editable transparency when the property list accepts it,
// protected transparency (colour planes only) when it declines; the background is black.
struct HandedCase {
    const char* name;
    bool opaque;
    Kind kind;
    Area area;
    int filterCase, planes, transparencyPlane;
};

const HandedCase kHandedCases[] = {
    {"RgbWhole", false, kKinds[0], kAreas[0], 1, 3, 0},
    {"RgbSelection", false, kKinds[0], kAreas[1], 1, 3, 0},
    {"RgbAlphaLayer", false, kKinds[1], kAreas[0], 4, 4, 3},
    {"RgbAlphaLayerSelection", false, kKinds[1], kAreas[1], 4, 4, 3},
    {"RgbAlphaDeclined", true, kKinds[1], kAreas[0], 6, 3, 0},
    {"GreyWhole", false, kKinds[2], kAreas[0], 1, 1, 0},
    {"GreyAlphaLayer", false, kKinds[3], kAreas[1], 4, 2, 1},
    {"GreyAlphaDeclined", true, kKinds[3], kAreas[1], 6, 1, 0},
};

class WhatTheRealHostHands : public ::testing::TestWithParam<HandedCase> {
protected:
    void SetUp() override {
        std::string missing;
        if (!hostDllPresent(&missing)) FAIL() << missing;
    }
};

TEST_P(WhatTheRealHostHands, ItsOwnFilterCaseAndPlanesTheSelectionAsAreaAndBlack) {
    const HandedCase& c = GetParam();
    const Handed h = probe(c.opaque, c.kind, c.area);
    EXPECT_EQ(h.filterCase, c.filterCase);
    EXPECT_EQ(h.planes, c.planes);
    EXPECT_EQ(h.transparencyPlane, c.transparencyPlane);
    const Roi whole = {0, 0, kHeight, kWidth};
    const Roi want = c.area.roi.none() ? whole : c.area.roi;
    EXPECT_EQ(h.top, want.top);
    EXPECT_EQ(h.left, want.left);
    EXPECT_EQ(h.bottom, want.bottom);
    EXPECT_EQ(h.right, want.right);
    EXPECT_EQ(h.background.red, 0);
    EXPECT_EQ(h.background.green, 0);
    EXPECT_EQ(h.background.blue, 0);
}

INSTANTIATE_TEST_SUITE_P(Pictures, WhatTheRealHostHands, ::testing::ValuesIn(kHandedCases),
                         [](const ::testing::TestParamInfo<HandedCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
