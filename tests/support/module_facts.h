// Each deliverable as the tests know it, written from the filters' definitions and the look the
// About boxes were drawn to, never read back from a module: its formula, its About box and its
// description picture. Every check that meets a module looks it up here, so a deliverable that
// the table lacks fails them all rather than passing unchecked.
#pragma once

#include <stdint.h>
#include <string.h>

#include "pixel_formulas.h"

namespace testing_support {

// How a bitmap's pixels look.
enum class Look {
    SmoothBlack,  // black lettering smoothed with greys
    PureBlack,    // black lettering, every pixel black or white
    SmoothGreen,  // green lettering smoothed towards white
    Colour,       // a coloured mark
};

// A bitmap's compression as its header stores it (BI_RGB, BI_RLE8, BI_RLE4).
enum : uint32_t { kUncompressed = 0, kRunLength8 = 1, kRunLength4 = 2 };

// A bitmap resource as it is stored.
struct Bitmap {
    const char* module;  // null: every module
    int id;
    int width, height, bits;
    uint32_t compression;
    uint32_t colours;
    Look look;
    int lines;  // lines of lettering, counting the name but not the empty line; 0: not lettering
};

struct ModuleFacts {
    const char* name;
    // The name in the property list, as the host's menu shows it: its counted bytes, a zero
    // byte or space included where the script pads it.
    const char* menuName;
    int menuNameLength;
    // The formula: what an RGB filter makes of each pixel (Swapeye, Lumafold; RGB only), or
    // which pixels of the area a veil clears (Checkerveil, Rowveil; every image). One is null.
    kernel_tests::Rgb (*colourFormula)(kernel_tests::Rgb);
    bool (*veilChooses)(int row, int column);
    // The About box template: its size and caption, where the description picture and the web
    // address stand (dialog units).
    const char* aboutCaption;
    int16_t aboutWidth, aboutHeight;
    int16_t descriptionX, descriptionY, descriptionWidth, descriptionHeight;
    int16_t webAddressY;
    Bitmap description;  // the picture with the filter's name and what it does
};

// clang-format off
inline const ModuleFacts kModuleFacts[] = {
    {"Swapeye", "Swapeye \0", 9, kernel_tests::swapeyeOf, nullptr,
     "About swapeye", 176, 134, 27, 49, 119, 31, 102,
     {"Swapeye", 104, 188, 67, 4, kRunLength4, 16, Look::SmoothBlack, 4}},
    {"Lumafold", "Lumafold\0", 9, kernel_tests::lumafoldOf, nullptr,
     "About Lumafold", 176, 134, 27, 49, 119, 31, 97,
     {"Lumafold", 103, 189, 50, 4, kUncompressed, 16, Look::PureBlack, 3}},
    {"Checkerveil", "Checkerveil", 11, nullptr, kernel_tests::checkerveilChooses,
     "About Checkerveil", 189, 135, 26, 49, 147, 31, 97,
     {"Checkerveil", 104, 220, 50, 8, kRunLength8, 256, Look::SmoothBlack, 2}},
    {"Rowveil", "Rowveil", 7, nullptr, kernel_tests::rowveilChooses,
     "About Rowveil", 190, 135, 27, 49, 147, 31, 97,
     {"Rowveil", 104, 220, 50, 8, kRunLength8, 256, Look::SmoothBlack, 2}},
};
// clang-format on

// The pictures every module shares, in the order the About box shows them after the description
// picture: the web address, the logo, the maker's name.
inline const Bitmap kSharedBitmaps[] = {
    {nullptr, 118, 149, 14, 4, kUncompressed, 16, Look::SmoothBlack, 0},
    {nullptr, 105, 21, 21, 24, kUncompressed, 0, Look::Colour, 0},
    {nullptr, 127, 110, 14, 8, kUncompressed, 256, Look::SmoothGreen, 0},
};

// Test modules built from a deliverable's kernel, and that deliverable.
struct KernelOf {
    const char* module;
    const char* deliverable;
};
inline const KernelOf kTestModuleKernels[] = {{"NoAboutBox", "Swapeye"}};

// The facts of a module named by its first `length` characters (a test module's are its
// kernel's), or null when the table lacks it. Plain characters only: the ARM64 host, which has no
// run-time library, looks modules up here too.
inline const ModuleFacts* factsOf(const char* module, size_t length) {
    const auto named = [&](const char* name) {
        return strlen(name) == length && memcmp(name, module, length) == 0;
    };
    for (const KernelOf& k : kTestModuleKernels)
        if (named(k.module)) return factsOf(k.deliverable, strlen(k.deliverable));
    for (const ModuleFacts& f : kModuleFacts)
        if (named(f.name)) return &f;
    return nullptr;
}
inline const ModuleFacts* factsOf(const char* module) { return factsOf(module, strlen(module)); }
// The same for a std::string (a template, so that this header needs no <string>).
template <class String>
inline const ModuleFacts* factsOf(const String& module) {
    return factsOf(module.c_str(), module.size());
}

// A veil edits a layer's transparency and works on every image; the others edit RGB colour.
inline bool isTransparencyFilter(const ModuleFacts& f) { return f.veilChooses != nullptr; }

}  // namespace testing_support
