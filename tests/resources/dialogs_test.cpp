// Every dialog template of every module, decoded from the plain DLGTEMPLATE form and compared
// field by field with the template it should be: box settings, caption, font and each control
// in stored order.
#include <windows.h>

#include <string>
#include <vector>

#include "module_facts.h"
#include "module_fixture.h"
#include "resource_formats.h"

using namespace testing_support;
using resource_formats::DialogTemplate;

namespace {

// The box settings every template shares: popup, caption, system menu, modal frame, own font.
constexpr uint32_t kBoxStyle = 0x80C800C0;
constexpr uint32_t kPicture = 0x5000000E;  // child, visible, bitmap
constexpr uint32_t kIcon = 0x50000003;     // child, visible, icon
constexpr uint32_t kText = 0x50020000;     // child, visible, group, left-aligned text
constexpr uint32_t kButton = 0x50010001;   // child, visible, tab stop, default push button
constexpr uint16_t kStatic = 0xFFFF;       // -1
constexpr uint16_t kOk = 1;

struct Control {
    const char* windowClass;
    uint32_t style;
    uint16_t id;
    int16_t x, y, cx, cy;
    std::string text;  // "#N" where the text is a resource number
};

struct Dialog {
    const char* name;
    int16_t cx, cy;
    const char* caption;
    std::vector<Control> controls;
};

Control picture(int bitmap, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    return {"STATIC", kPicture, kStatic, x, y, cx, cy, "#" + std::to_string(bitmap)};
}
Control icon(int16_t x, int16_t y, int16_t cx, int16_t cy) {
    return {"STATIC", kIcon, kStatic, x, y, cx, cy, "#148"};
}
Control text(const char* s, int16_t x, int16_t y, int16_t cx, int16_t cy) {
    return {"STATIC", kText, kStatic, x, y, cx, cy, s};
}
Control button(const char* s, int16_t x, int16_t y) { return {"BUTTON", kButton, kOk, x, y, 50, 14, s}; }

Dialog aboutBox(const ModuleFacts& m) {
    // Description picture, web address, logo, maker's name.
    return {
        "ABOUTBOX",
        m.aboutWidth,
        m.aboutHeight,
        m.aboutCaption,
        {picture(m.description.id, m.descriptionX, m.descriptionY, m.descriptionWidth, m.descriptionHeight),
         picture(118, 27, m.webAddressY, 99, 9), picture(105, 25, 17, 20, 20), picture(127, 49, 19, 73, 9)}};
}

std::vector<Dialog> expectedDialogs(const ModuleFacts& module) {
    std::vector<Dialog> out = {
        aboutBox(module),
        {"NOT_ENOUGH_MEMORY",
         176,
         97,
         "Not Enough Memory",
         {button("Cancel", 118, 76),
          text("The filter cannot run because it can't get enough RAM (memory). "
               "Try re-selecting the image.",
               57, 17, 106, 43),
          icon(11, 17, 21, 20)}},
        {"SORRY3",
         257,
         126,
         "Error",
         {button("OK", 201, 106), icon(9, 8, 20, 20), text("A problem occurred:", 41, 17, 119, 11),
          text("^0", 41, 38, 202, 8), text("^1", 41, 54, 202, 8), text("^2", 41, 70, 202, 8),
          text("^3", 41, 86, 202, 8)}},
    };
    if (isTransparencyFilter(module)) {
        out.push_back({"REFUSAL1",
                       176,
                       97,
                       "Needs Transparency",
                       {button("Cancel", 118, 76),
                        text("This filter cannot operate on the image's background. "
                             "Use it on a layer with transparent regions.",
                             57, 17, 106, 43),
                        icon(11, 17, 20, 20)}});
        out.push_back({"REFUSAL2",
                       176,
                       97,
                       "Old standard",
                       {button("Cancel", 118, 76),
                        text("This filter cannot run because the paint program does not "
                             "support enough of the Photoshop plug-in standard.",
                             57, 17, 106, 43),
                        icon(11, 17, 21, 20)}});
    }
    return out;
}

void expectControl(const resource_formats::DialogControl& got, const Control& want) {
    EXPECT_EQ(resource_formats::windowClassName(got.windowClass), want.windowClass);
    EXPECT_EQ(got.style, want.style) << std::hex << got.style;
    EXPECT_EQ(got.exStyle, 0u);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.creationDataSize, 0u);
}

void expectDialog(const std::vector<uint8_t>& bytes, const Dialog& want) {
    ASSERT_FALSE(bytes.empty()) << "no such dialog";
    DialogTemplate got;
    std::string error;
    ASSERT_TRUE(resource_formats::parseDialogTemplate(bytes, &got, &error)) << error;
    EXPECT_EQ(got.style, kBoxStyle) << std::hex << got.style;
    EXPECT_EQ(got.exStyle, 0u);
    EXPECT_EQ(got.x, 0);
    EXPECT_EQ(got.y, 0);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.menu, "");
    EXPECT_EQ(got.windowClass, "");
    EXPECT_EQ(got.caption, want.caption);
    EXPECT_EQ(got.pointSize, 8);
    EXPECT_EQ(got.font, "MS Sans Serif");
    // Nothing follows the last control but padding to a 32-bit boundary.
    EXPECT_LT(bytes.size() - got.bytesUsed, 4u);
    ASSERT_EQ(got.controls.size(), want.controls.size());
    for (size_t k = 0; k < want.controls.size(); ++k) {
        SCOPED_TRACE("control " + std::to_string(k + 1));
        expectControl(got.controls[k], want.controls[k]);
    }
}

class DialogTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DialogTest, EveryTemplateMatchesItsTable) {
    const ModuleFacts* facts = factsOf(GetParam());
    ASSERT_NE(facts, nullptr) << GetParam() << " is not in module_facts.h";
    for (const Dialog& want : expectedDialogs(*facts)) {
        SCOPED_TRACE(want.name);
        expectDialog(module(GetParam()).resource(RT_DIALOG, want.name), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, DialogTest, ::testing::ValuesIn(kModuleNames), moduleCaseName);

// The reader itself, on templates made here: it must see a control it was not told about and
// refuse the extended form and a cut-off template, or the comparison above proves little.
std::vector<uint8_t> words(std::initializer_list<uint16_t> w) {
    std::vector<uint8_t> out;
    for (uint16_t v : w) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

TEST(DialogTemplateReader, ReadsAHandMadeTemplateAndRefusesBrokenOnes) {
    // Style 0x80C800C0, one control, box (0,0) 10 x 20, no menu, no class, caption "A",
    // font 8 "B"; then at a 32-bit boundary a static control with ordinal text 105.
    const std::vector<uint8_t> good = words({
        0x00C0, 0x80C8, 0,      0, 1, 0, 0, 10, 20, 0,      0,      'A',    0,      8,   'B',
        0,      0x000E, 0x5000, 0, 0, 1, 2, 3,  4,  0xFFFF, 0xFFFF, 0x0082, 0xFFFF, 105, 0,
    });
    DialogTemplate t;
    std::string error;
    ASSERT_TRUE(resource_formats::parseDialogTemplate(good, &t, &error)) << error;
    EXPECT_EQ(t.caption, "A");
    EXPECT_EQ(t.font, "B");
    ASSERT_EQ(t.controls.size(), 1u);
    EXPECT_EQ(resource_formats::windowClassName(t.controls[0].windowClass), "STATIC");
    EXPECT_EQ(t.controls[0].text, "#105");
    EXPECT_EQ(t.controls[0].id, 0xFFFF);
    EXPECT_EQ(t.controls[0].cy, 4);
    EXPECT_EQ(t.bytesUsed, good.size());

    const std::vector<uint8_t> cut(good.begin(), good.end() - 4);
    EXPECT_FALSE(resource_formats::parseDialogTemplate(cut, &t, &error));

    const std::vector<uint8_t> extended = words({1, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(resource_formats::parseDialogTemplate(extended, &t, &error));
    EXPECT_NE(error.find("extended"), std::string::npos) << error;
}

}  // namespace
