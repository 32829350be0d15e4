// Where the About box goes: plain arithmetic on the reference area, box size and screen.
#pragma once

struct PlacementInput {
    long refLeft, refTop, refRight, refBottom;  // reference client area, screen coordinates
    long boxWidth, boxHeight;                   // whole window, frame included
    long captionButtonWidth;                    // SM_CXSIZE
    bool hasSystemMenu;
    long screenWidth, screenHeight;  // SM_CXSCREEN, SM_CYSCREEN
};

struct PlacementPoint {
    long x, y;
};

PlacementPoint placeDialog(const PlacementInput& in);
