#include "dialog_placement.h"

PlacementPoint placeDialog(const PlacementInput& in) {
    long shift = in.captionButtonWidth;
    if (!in.hasSystemMenu) shift -= shift / 3;

    const long slackX = in.refRight - in.refLeft - in.boxWidth;
    const long slackY = in.refBottom - in.refTop - in.boxHeight;
    // One caption button left of centre, a third of the way down; only the right and bottom
    // screen edges are enforced.
    long x = in.refLeft + (slackX > 0 ? slackX / 2 : 0) - shift;
    if (x + in.boxWidth > in.screenWidth) {
        x = in.screenWidth - in.boxWidth;
        if (x < 0) x = 0;
    }
    long y = in.refTop + (slackY > 0 ? slackY / 3 : 0);
    if (y + in.boxHeight > in.screenHeight) {
        y = in.screenHeight - in.boxHeight;
        if (y < 0) y = 0;
    }
    return {x, y};
}
