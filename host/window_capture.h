// What a window shows on the screen, read back as RGB pixels; and finding the dialog box a
// module opens on this process's thread.
#pragma once

#include <windows.h>

#include <vector>

#include "filter_host.h"

namespace host {

// The whole window, frame and caption included, as it stands on the screen. Empty on failure.
Image captureWindow(HWND window);

// The visible dialog boxes of this process, now.
std::vector<HWND> ownDialogs();

// The first visible dialog box of this process, waiting up to `timeoutMs` for one to appear.
HWND waitForDialog(DWORD timeoutMs);

}  // namespace host
