// Drives one of our modules through the third-party host DLL, as a program that embeds that
// host does: hand it a picture (and a selection), load the module, execute it, write the
// picture back. Prints what the host answered, one `name=value` a line.
//
//   realhost_driver HOST.dll version
//   realhost_driver HOST.dll list FOLDER
//   realhost_driver HOST.dll run MODULE.8bf IN OUT [--roi TOP,LEFT,BOTTOM,RIGHT] [--runs N]
//   realhost_driver HOST.dll about MODULE.8bf   (closes the box it opens, after noting it)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "picture_file.h"
#include "pspi_host.h"

using namespace realhost;

namespace {

std::wstring wide(const char* s) {
    const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
    return w;
}

std::string narrow(const wchar_t* s) {
    if (s == nullptr) return "";
    const int n = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    std::string a(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, s, -1, &a[0], n, nullptr, nullptr);
    return a;
}

int usage() {
    fprintf(stderr,
            "usage: realhost_driver HOST.dll version | list FOLDER | run MODULE IN OUT "
            "[--roi T,L,B,R] [--runs N] | about MODULE\n");
    return 2;
}

unsigned gProgressCalls = 0, gProgressDone = 0, gProgressTotal = 0;

void __cdecl onProgress(unsigned done, unsigned total) {
    ++gProgressCalls;
    gProgressDone = done;
    gProgressTotal = total;
}

void __cdecl onPlugIn(const char* category, const char* name, const char* entry, const wchar_t* file) {
    printf("plugin=%s|%s|%s|%s\n", category ? category : "", name ? name : "", entry ? entry : "",
           narrow(file).c_str());
}

int run(PspiHost& host, int argc, char** argv) {
    if (argc < 3) return usage();
    const char* module = argv[0];
    const char* in = argv[1];
    const char* out = argv[2];
    int roi[4] = {0, 0, 0, 0};
    bool haveRoi = false;
    int runs = 1;
    for (int i = 3; i < argc; ++i) {
        if (strcmp(argv[i], "--roi") == 0 && i + 1 < argc) {
            haveRoi = sscanf(argv[++i], "%d,%d,%d,%d", &roi[0], &roi[1], &roi[2], &roi[3]) == 4;
            if (!haveRoi) return usage();
        } else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    Picture picture;
    if (!readPicture(in, &picture)) {
        fprintf(stderr, "cannot read %s\n", in);
        return 3;
    }
    printf("setProgressCallBack=%d\n", host.setProgressCallBack(onProgress));
    printf("setImage=%d\n", host.setImage(picture.type, picture.width, picture.height, picture.pixels.data(),
                                          picture.stride(), nullptr, 0));
    if (haveRoi) printf("setRoi=%d\n", host.setRoi(roi[0], roi[1], roi[2], roi[3]));
    printf("load=%d\n", host.load(wide(module).c_str()));
    fflush(stdout);
    for (int i = 0; i < runs; ++i) {
        printf("execute=%d\n", host.execute(nullptr));
        fflush(stdout);
    }
    printf("progress=%u,%u,%u\n", gProgressCalls, gProgressDone, gProgressTotal);
    if (!writePicture(out, picture)) {
        fprintf(stderr, "cannot write %s\n", out);
        return 3;
    }
    return 0;
}

// Watches for the first dialog box of this process, notes its caption and its pictures, and
// closes it, so that an About call cannot wait for a person.
struct BoxSeen {
    char caption[128] = {};
    int pictures = 0;
    bool seen = false;
    volatile LONG callReturned = 0;  // a module without a box: stop watching
};

BOOL CALLBACK findOwnBox(HWND w, LPARAM p) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[16] = {};
    GetClassNameA(w, cls, sizeof cls);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(w) || strcmp(cls, "#32770") != 0) return TRUE;
    *reinterpret_cast<HWND*>(p) = w;
    return FALSE;
}

BOOL CALLBACK countPicture(HWND child, LPARAM p) {
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
        ++reinterpret_cast<BoxSeen*>(p)->pictures;
    return TRUE;
}

DWORD WINAPI closeBox(LPVOID p) {
    BoxSeen* seen = static_cast<BoxSeen*>(p);
    for (int i = 0; i < 1000 && !seen->callReturned; ++i) {
        HWND box = nullptr;
        EnumWindows(findOwnBox, reinterpret_cast<LPARAM>(&box));
        if (box) {
            Sleep(200);  // let it finish drawing before it goes
            GetWindowTextA(box, seen->caption, sizeof seen->caption);
            EnumChildWindows(box, countPicture, reinterpret_cast<LPARAM>(seen));
            seen->seen = true;
            PostMessageA(box, WM_CLOSE, 0, 0);
            return 0;
        }
        Sleep(20);
    }
    return 0;
}

int about(PspiHost& host, const char* module) {
    printf("load=%d\n", host.load(wide(module).c_str()));
    fflush(stdout);
    BoxSeen seen;
    HANDLE watcher = CreateThread(nullptr, 0, closeBox, &seen, 0, nullptr);
    printf("about=%d\n", host.about(nullptr));
    InterlockedExchange(&seen.callReturned, 1);
    WaitForSingleObject(watcher, 30000);
    CloseHandle(watcher);
    if (seen.seen) printf("box=%s\npictures=%d\n", seen.caption, seen.pictures);
    return 0;
}

// A fault that the host lets through ends the driver with its code, said on stdout, instead of
// waiting for a debugger.
LONG WINAPI onUnhandled(EXCEPTION_POINTERS* e) {
    printf("unhandled=%08lx\n", static_cast<unsigned long>(e->ExceptionRecord->ExceptionCode));
    fflush(stdout);
    ExitProcess(4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    setvbuf(stdout, nullptr, _IOLBF, 4096);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onUnhandled);
    PspiHost host;
    std::string error;
    if (!loadPspiHost(wide(argv[1]), &host, &error)) {
        fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 3;
    }
    const std::string command = argv[2];
    if (command == "version") {
        const char* v = host.getVersion();
        printf("version=%s\n", v ? v : "");
        return 0;
    }
    if (command == "list" && argc == 4) {
        printf("setPath=%d\n", host.setPath(wide(argv[3]).c_str()));
        printf("enumerate=%d\n", host.enumerate(onPlugIn, false));
        return 0;
    }
    if (command == "run") return run(host, argc - 3, argv + 3);
    if (command == "about" && argc == 4) return about(host, argv[3]);
    return usage();
}
