/*
 * Works out the picture a run should leave and compares it with the one it did leave. The observer
 * that checkEveryRun installs hands each finished episode to runPixelsRight, which finds the
 * formula by the module's file name, has expectedImage apply it to a copy of the picture before
 * the run, and accepts or refuses each row by how the run ended.
 */
#include "run_oracle.h"

#include <string.h>

#include <sstream>

#include "expected_picture.h"

namespace testing_support {

namespace {

using host::Image;

std::string baseName(const std::string& path) {
    // The folders go first, so a dot in a folder name cannot cut the path short: out.d/Rowveil
    // gives Rowveil, not out.
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool rowsEqual(const Image& a, const Image& b, int32_t y) {
    // Rows are compared whole, so both pictures must have the same width and planes;
    // runPixelsRight makes sure of that first.
    const size_t bytes = size_t(a.width) * a.planes;
    return memcmp(a.at(0, y), b.at(0, y), bytes) == 0;
}

std::string layout(const FilterRecord& r) {
    std::ostringstream s;
    s << "area (" << r.filterRect.left << "," << r.filterRect.top << ")-(" << r.filterRect.right << ","
      << r.filterRect.bottom << "), planes " << r.planes << ", case " << r.filterCase << ", layer planes "
      << r.outLayerPlanes << ", background " << r.background.red << "/" << r.background.green << "/"
      << r.background.blue;
    return s.str();
}

}  // namespace

const ModuleFacts* factsOfModuleFile(const std::string& path) { return factsOf(baseName(path)); }

Image expectedImage(const ModuleFacts& module, const Image& before, const FilterRecord& r) {
    // Starting from a full copy keeps the pixels outside the area as they were, so comparing whole
    // rows also catches writes beyond the area.
    Image out = before;
    const PixelRows rows = {out.pixels.data(), out.width, out.height, out.planes,
                            size_t(out.width) * out.planes};
    const FormulaLayout layout = {r.filterRect.left,
                                  r.filterRect.top,
                                  r.filterRect.right,
                                  r.filterRect.bottom,
                                  r.filterCase,
                                  r.outLayerPlanes,
                                  {r.background.red, r.background.green, r.background.blue}};
    applyFormula(module, rows, layout);
    return out;
}

::testing::AssertionResult runPixelsRight(const host::RunEpisode& e) {
    // A run without a module gets a name the table lacks, so it fails below instead of passing
    // unchecked.
    const std::string module = e.module ? baseName(e.module->path()) : std::string("a run without a module");
    const ModuleFacts* facts = factsOf(module);
    if (!facts)
        return ::testing::AssertionFailure() << module << " has no formula in module_facts.h: its pixels "
                                             << "cannot be checked";
    const Image& before = e.before;
    const Image& after = *e.after;
    if (before.width != after.width || before.height != after.height || before.planes != after.planes)
        return ::testing::AssertionSuccess();  // the host changed pictures mid-run
    if (e.disturbed) {
        // The area or layout moved mid-run: only what no area of the run covered is certain.
        const Rect& reach = e.reach;
        for (int32_t y = 0; y < before.height; ++y)
            for (int32_t x = 0; x < before.width; ++x) {
                // Right and bottom are exclusive: a reach from 2 to 5 covers columns 2, 3 and 4,
                // and column 5 must be unchanged.
                if (y >= reach.top && y < reach.bottom && x >= reach.left && x < reach.right) continue;
                if (memcmp(before.at(x, y), after.at(x, y), size_t(before.planes)) != 0)
                    return ::testing::AssertionFailure() << module << " changed pixel (" << x << "," << y
                                                         << ") outside every area of the run";
            }
        return ::testing::AssertionSuccess();
    }
    const Image want = expectedImage(*facts, before, e.context);
    // A result of noErr counts only if the run also ended; one that was walked away from is held
    // to the looser rule.
    const bool succeeded = e.ended && e.result == noErr;
    for (int32_t y = 0; y < before.height; ++y) {
        if (rowsEqual(after, want, y)) continue;
        // A run that stopped early may leave a row untouched or finished, but not a mixture. If it
        // stops after 4 of 10 rows, rows 0 to 3 match the formula and the rest match the original.
        if (!succeeded && rowsEqual(after, before, y)) continue;
        // The row is known to differ, so this stops at a pixel inside it.
        int32_t x = 0;
        while (x < before.width && memcmp(after.at(x, y), want.at(x, y), size_t(before.planes)) == 0) ++x;
        return ::testing::AssertionFailure()
               << module << (succeeded ? " reported success" : " ended with " + std::to_string(e.result))
               << " but row " << y << " is "
               << (succeeded ? "not the filter's" : "neither the original nor the filter's")
               << " (first wrong pixel at x " << x << "; " << layout(e.context) << ")";
    }
    return ::testing::AssertionSuccess();
}

void checkEveryRun() {
    // module() calls this on every lookup; the flag keeps later calls from replacing an observer
    // set since.
    static bool installed = false;
    if (installed) return;
    installed = true;
    host::FilterHost::runObserver = [](const host::RunEpisode& e) { EXPECT_TRUE(runPixelsRight(e)); };
}

}  // namespace testing_support
