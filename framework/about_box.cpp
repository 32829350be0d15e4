// The module's only window: a modal box of four pictures on white, closed by Enter, Esc or
// the close box.
#include <windows.h>

#include "dialog_placement.h"
#include "framework.h"

namespace {

void centreDialog(HWND dialog) {
    HWND reference = GetParent(dialog);
    if (reference == nullptr) reference = GetDesktopWindow();
    RECT area;
    GetClientRect(reference, &area);
    POINT topLeft = {area.left, area.top};
    POINT bottomRight = {area.right, area.bottom};
    ClientToScreen(reference, &topLeft);
    ClientToScreen(reference, &bottomRight);

    RECT box;
    GetWindowRect(dialog, &box);
    PlacementInput in;
    in.refLeft = topLeft.x;
    in.refTop = topLeft.y;
    in.refRight = bottomRight.x;
    in.refBottom = bottomRight.y;
    in.boxWidth = box.right - box.left;
    in.boxHeight = box.bottom - box.top;
    in.captionButtonWidth = GetSystemMetrics(SM_CXSIZE);
    in.hasSystemMenu = (GetWindowLongA(dialog, GWL_STYLE) & WS_SYSMENU) != 0;
    in.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    in.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const PlacementPoint at = placeDialog(in);
    SetWindowPos(dialog, nullptr, at.x, at.y, in.boxWidth, in.boxHeight, SWP_NOZORDER);
}

// The whole window rectangle in client coordinates; the device context clips the rest.
void paintWhite(HWND dialog, HDC dc) {
    RECT window;
    GetWindowRect(dialog, &window);
    POINT origin = {0, 0};
    ScreenToClient(dialog, &origin);
    OffsetRect(&window, origin.x, origin.y);
    FillRect(dc, &window, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

INT_PTR CALLBACK aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        *reinterpret_cast<bool*>(lParam) = true;
        centreDialog(dialog);
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return TRUE;
    case WM_ERASEBKGND:
        paintWhite(dialog, reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_COMMAND:
        // Only commands proper (notification code 0) close the box: Enter and Esc.
        if (wParam < 0x10000) EndDialog(dialog, static_cast<INT_PTR>(wParam & 0xFFFF));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool onAbout() {
    // The dialog manager answers -1 when it cannot make the box (no template, no desktop to
    // put it on), and a dialog manager that made no window may answer 0: only a box whose
    // initialisation ran was shown.
    bool opened = false;
    const INT_PTR end = DialogBoxParamA(static_cast<HINSTANCE>(moduleInstance), "ABOUTBOX", nullptr,
                                        aboutDialogProc, reinterpret_cast<LPARAM>(&opened));
    return opened && end != -1;
}
