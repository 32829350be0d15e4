// Whether the test program has a display to open windows on. Without one (a run by hand with
// no DISPLAY) About cannot show its box and answers errAboutBoxNotShown at once, as the
// AboutWithoutADisplay case pins; the tests that send About expect that answer then, and say so.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "host_api.h"

namespace testing_support {

inline bool haveDisplay() { return getenv("DISPLAY") != nullptr; }

// What About answers in this program: noErr once its box was shown and closed, or, without a
// display, errAboutBoxNotShown (the box is left out, noted once on the output).
inline int16 aboutAnswerHere() {
    if (haveDisplay()) return noErr;
    static bool noted = false;
    if (!noted) {
        printf("no DISPLAY: About cannot show its box, so it is expected to answer errAboutBoxNotShown\n");
        noted = true;
    }
    return errAboutBoxNotShown;
}

}  // namespace testing_support
