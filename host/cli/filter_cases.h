// How a host lays out a picture for a filter: which planes it hands over and which filter case
// it reports, from what the picture holds and what the user asked for.
#pragma once

namespace cli {

struct Layout {
    int imageMode = 0;             // 1 Grayscale or 3 RGB, as in the record's imageMode
    int colourPlanes = 0;          // 1 or 3
    int planesHanded = 0;          // planes the filter sees: the colour planes, plus alpha if editable
    int filterCase = 0;            // 1, 2, 4, 5, 6 or 7
    bool alphaKeptByHost = false;  // protected transparency: alpha set aside and written back
};

// `channels`: 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha. `selection`: a filter area
// smaller than the picture was asked for. `protect`: the user keeps the transparency.
Layout chooseLayout(int channels, bool selection, bool protect);

// "flat image, no selection", ... for cases 1 to 7.
const char* filterCaseName(int filterCase);

}  // namespace cli
