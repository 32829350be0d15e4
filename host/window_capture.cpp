/*
 * Copies the window's rectangle from the screen's device context, so anything covering the window
 * is in the picture too, and repacks it as RGB. Dialogs are found by listing the top-level windows
 * afresh on each poll, so no state outlives a call.
 */
#include "window_capture.h"

#include <string.h>

namespace host {

Image captureWindow(HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r)) return Image();
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return Image();
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    Image out;
    if (dib && bits) {
        HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        // GDI may batch drawing calls; the flush finishes the copy before the CPU reads `bits`.
        GdiFlush();
        out = Image(w, h, 3);
        const uint8_t* src = static_cast<const uint8_t*>(bits);
        // Rows of 32-bit pixels need no padding, so one index runs through the whole image.
        for (int32_t i = 0; i < w * h; ++i) {  // BGRA to RGB
            out.pixels[size_t(i) * 3 + 0] = src[i * 4 + 2];
            out.pixels[size_t(i) * 3 + 1] = src[i * 4 + 1];
            out.pixels[size_t(i) * 3 + 2] = src[i * 4 + 0];
        }
        // A bitmap still selected into a device context can't be deleted, so the old one goes back
        // first.
        SelectObject(memory, old);
    }
    if (dib) DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return out;
}

namespace {

BOOL CALLBACK collectOwnDialog(HWND window, LPARAM found) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    // "#32770" is the system's window class for dialog boxes.
    if (pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> ownDialogs() {
    std::vector<HWND> found;
    EnumWindows(collectOwnDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND waitForDialog(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        const std::vector<HWND> found = ownDialogs();
        if (!found.empty()) return found.front();
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        // A zero timeout still searches once.
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(10);
    }
}

}  // namespace host
