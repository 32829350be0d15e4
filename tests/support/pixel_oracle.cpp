// The tests' module facts and formulas for the Python tests, which ask rather than write them a
// second time. Built for the machine the tests run on, from the same headers as every other
// oracle (module_facts.h, expected_picture.h); support/oracle.py is its client.
//
//   pixel_oracle facts MODULE
//     prints the module's facts, one "key value" a line (edits, menu-name as hex of the counted
//     bytes, about-caption, about-pictures as WxH in the box's order)
//   pixel_oracle picture MODULE WIDTH HEIGHT PLANES LEFT TOP RIGHT BOTTOM CASE LAYERPLANES R G B
//     reads WIDTH*HEIGHT*PLANES bytes of pixels on stdin and writes what the module's formula
//     makes of them on stdout: the filter area LEFT..RIGHT, TOP..BOTTOM, the filter case,
//     outLayerPlanes and the 16-bit background as the record would hold them
//
// A module the table lacks ends with status 1 and says so on stderr, so the test that asked fails.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "expected_picture.h"

using namespace testing_support;

namespace {

int usage() {
    fprintf(stderr,
            "usage: pixel_oracle facts MODULE | picture MODULE W H PLANES LEFT TOP RIGHT BOTTOM CASE "
            "LAYERPLANES R G B\n");
    return 2;
}

void printFacts(const ModuleFacts& f) {
    printf("edits %s\n", isTransparencyFilter(f) ? "transparency" : "colour");
    printf("menu-name ");
    for (int i = 0; i < f.menuNameLength; ++i) printf("%02x", static_cast<unsigned char>(f.menuName[i]));
    printf("\nabout-caption %s\n", f.aboutCaption);
    printf("about-pictures %dx%d", f.description.width, f.description.height);
    for (const Bitmap& b : kSharedBitmaps) printf(",%dx%d", b.width, b.height);
    printf("\n");
}

int picture(const ModuleFacts& f, char** a) {
    int n[12];
    for (int i = 0; i < 12; ++i) n[i] = atoi(a[i]);
    const int32_t width = n[0], height = n[1], planes = n[2];
    if (width < 1 || height < 1 || planes < 1 || planes > 4) return usage();
    std::vector<uint8_t> pixels(size_t(width) * height * planes);
    if (fread(pixels.data(), 1, pixels.size(), stdin) != pixels.size()) {
        fprintf(stderr, "pixel_oracle: fewer than %zu bytes of pixels on stdin\n", pixels.size());
        return 2;
    }
    const PixelRows rows = {pixels.data(), width, height, planes, size_t(width) * planes};
    const kernel_tests::Background background = {uint16_t(n[9]), uint16_t(n[10]), uint16_t(n[11])};
    applyFormula(f, rows, {n[3], n[4], n[5], n[6], n[7], n[8], background});
    return fwrite(pixels.data(), 1, pixels.size(), stdout) == pixels.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1], module = argv[2];
    if (!((command == "facts" && argc == 3) || (command == "picture" && argc == 15))) return usage();
    const ModuleFacts* facts = factsOf(module);
    if (!facts) {
        fprintf(stderr,
                "%s has no row in tests/support/module_facts.h: no formula, caption or menu name to "
                "check it against\n",
                module.c_str());
        return 1;
    }
    if (command == "facts") {
        printFacts(*facts);
        return 0;
    }
    return picture(*facts, argv + 3);
}
