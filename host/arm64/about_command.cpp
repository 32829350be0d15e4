// about MODULE.8bf: sends About twice, and while the module's box runs its modal loop a watcher
// thread reads the box (caption, the pictures and their sizes) and closes it the way a user does:
// with Enter the first time, with Esc the second. Prints what it saw, one fact a line, for the
// test to compare with what the module's template says.
#include <windows.h>

#include "console_line.h"
#include "filter_run.h"
#include "host_main.h"
#include "module_loading.h"

namespace {

// Emulated, a box takes seconds to appear: the waits are long, and end as soon as they can.
const int kAppearMs = 60000;
const int kCloseMs = 20000;

struct Watch {
    const char* keyName;
    WPARAM key;
    DWORD thread;  // the thread whose call runs the box
    HWND box;
    char caption[128];
    char pictures[160];
    int pictureCount;
    bool closed;
};

BOOL CALLBACK findBox(HWND window, LPARAM p) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (IsWindowVisible(window) && lstrcmpA(name, "#32770") == 0) {
        reinterpret_cast<Watch*>(p)->box = window;
        return FALSE;
    }
    return TRUE;
}

void append(char* text, size_t room, const char* more) {
    size_t n = 0;
    while (text[n]) ++n;
    while (*more && n + 1 < room) text[n++] = *more++;
    text[n] = '\0';
}

void appendNumber(char* text, size_t room, long value) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 15);
    char reversed[16];
    for (int i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
    reversed[n] = '\0';
    append(text, room, reversed);
}

// Each picture control with the size of the bitmap it shows, in the template's order.
BOOL CALLBACK collectPicture(HWND child, LPARAM p) {
    Watch& w = *reinterpret_cast<Watch*>(p);
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) return TRUE;
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(SendMessageA(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP b = {};
    if (!bitmap || !GetObjectA(bitmap, sizeof b, &b)) b.bmWidth = b.bmHeight = 0;
    if (w.pictureCount++) append(w.pictures, sizeof w.pictures, ",");
    appendNumber(w.pictures, sizeof w.pictures, b.bmWidth);
    append(w.pictures, sizeof w.pictures, "x");
    appendNumber(w.pictures, sizeof w.pictures, b.bmHeight);
    return TRUE;
}

DWORD WINAPI watch(LPVOID p) {
    Watch& w = *static_cast<Watch*>(p);
    for (int waited = 0; !w.box && waited < kAppearMs; waited += 50) {
        EnumThreadWindows(w.thread, findBox, reinterpret_cast<LPARAM>(&w));
        if (!w.box) Sleep(50);
    }
    if (!w.box) return 0;
    GetWindowTextA(w.box, w.caption, sizeof w.caption);
    EnumChildWindows(w.box, collectPicture, reinterpret_cast<LPARAM>(&w));
    // The key as the dialog manager gets it from the keyboard: a key-down in the box's queue.
    PostMessageA(w.box, WM_KEYDOWN, w.key, 0);
    for (int waited = 0; IsWindow(w.box) && waited < kCloseMs; waited += 20) Sleep(20);
    w.closed = !IsWindow(w.box);
    // A box that stays open is closed some other way, so that the call can return and say so.
    if (!w.closed) PostMessageA(w.box, WM_CLOSE, 0, 0);
    return 0;
}

bool openAndClose(const LoadedModule& module, const char* keyName, WPARAM key) {
    Watch w = {};
    w.keyName = keyName;
    w.key = key;
    w.thread = GetCurrentThreadId();
    HANDLE watcher = CreateThread(nullptr, 0, watch, &w, 0, nullptr);
    if (!watcher) {
        ConsoleLine() << "box " << keyName << ": no watcher thread";
        return false;
    }
    hostActivity = key == VK_RETURN ? "About, to be closed with Enter" : "About, to be closed with Esc";
    AboutRecord about = {};
    intptr_t data = 0;
    const int16 result = callEntry(module.entry, filterSelectorAbout, &about, &data);
    // The watcher has finished by now unless no box ever appeared.
    WaitForSingleObject(watcher, kAppearMs + kCloseMs);
    CloseHandle(watcher);
    if (!w.box) {
        ConsoleLine() << "box " << keyName << ": none appeared; the call answered " << result;
        return false;
    }
    ConsoleLine() << "box " << keyName << ": caption=" << w.caption;
    ConsoleLine() << "box " << keyName << ": pictures=" << w.pictures;
    ConsoleLine() << "box " << keyName << ": closed=" << (w.closed ? "yes" : "no") << " result=" << result
                  << " data=" << static_cast<long long>(data) << " gone=" << (IsWindow(w.box) ? "no" : "yes");
    return true;
}

}  // namespace

int aboutCommand(const char* path) {
    ModuleLoad load = loadModule(path, false);
    if (load.problem) {
        ConsoleLine() << "FAIL load: " << load.problem;
        return 1;
    }
    const bool enter = openAndClose(load.module, "enter", VK_RETURN);
    const bool escape = openAndClose(load.module, "escape", VK_ESCAPE);
    unloadModule(load);
    return enter && escape ? 0 : 1;
}
