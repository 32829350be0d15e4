/*
 * Turns a picture's channel count and two user choices into the layout the run steps follow, and
 * puts each case number into words.
 */
#include "filter_cases.h"

namespace cli {

// Four channels with a selection give 3 colour planes, 4 handed over and case 5; with protect as
// well, 3 handed over and case 7. Without alpha, protect changes nothing.
Layout chooseLayout(int channels, bool selection, bool protect) {
    Layout out;
    const bool alpha = channels == 2 || channels == 4;
    out.colourPlanes = channels <= 2 ? 1 : 3;
    out.imageMode = channels <= 2 ? 1 : 3;
    if (!alpha) {
        out.planesHanded = out.colourPlanes;
        out.filterCase = selection ? 2 : 1;
    } else if (protect) {
        out.planesHanded = out.colourPlanes;
        out.filterCase = selection ? 7 : 6;
        out.alphaKeptByHost = true;
    } else {
        out.planesHanded = out.colourPlanes + 1;
        out.filterCase = selection ? 5 : 4;
    }
    return out;
}

const char* filterCaseName(int filterCase) {
    static const char* const names[] = {
        "not set",
        "flat image, no selection",
        "flat image with selection",
        "floating selection",
        "editable transparency, no selection",
        "editable transparency with selection",
        "protected transparency, no selection",
        "protected transparency with selection",
    };
    // The 7 is the last index of names and must move with the table.
    return filterCase >= 0 && filterCase <= 7 ? names[filterCase] : "unknown";
}

}  // namespace cli
