// The ARM64 host's commands, and its report of a crash: a fault in the module (or in this host)
// is printed with its code and place, and the program ends with a status of its own.
#include "host_main.h"

#include <windows.h>

#include "console_line.h"

const char* hostActivity = "starting";

namespace {

const int kCrashStatus = 3;

// Exceptions Wine raises and handles inside its own DLLs are not ours to report: only a fault
// in code of the module or of this program is.
LONG CALLBACK reportCrash(PEXCEPTION_POINTERS e) {
    const DWORD code = e->ExceptionRecord->ExceptionCode;
    if (code < 0xC0000000u) return EXCEPTION_CONTINUE_SEARCH;
    const uintptr_t at = reinterpret_cast<uintptr_t>(e->ExceptionRecord->ExceptionAddress);
    HMODULE owner = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(at), &owner))
        return EXCEPTION_CONTINUE_SEARCH;
    char name[MAX_PATH] = {};
    GetModuleFileNameA(owner, name, sizeof name);
    const char* base = name;
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/') base = c + 1;
    const bool ours = owner == GetModuleHandleA(nullptr) || lstrcmpiA(base + lstrlenA(base) - 4, ".8bf") == 0;
    if (!ours) return EXCEPTION_CONTINUE_SEARCH;
    {
        ConsoleLine line;
        line << "FAIL " << hostActivity << ": crashed: exception ";
        line.hex(code);
        line << " in " << base << " at offset ";
        line.hex(at - reinterpret_cast<uintptr_t>(owner));
        if (code == EXCEPTION_ACCESS_VIOLATION && e->ExceptionRecord->NumberParameters >= 2) {
            line << (e->ExceptionRecord->ExceptionInformation[0] ? ", writing " : ", reading ");
            line.hex(e->ExceptionRecord->ExceptionInformation[1]);
        }
    }
    ExitProcess(kCrashStatus);
}

int usage() {
    ConsoleLine() << "usage: velloway-arm64-host run MODULE.8bf | about MODULE.8bf";
    return 2;
}

}  // namespace

int hostMain(int count, char** words) {
    if (count != 3) return usage();
    AddVectoredExceptionHandler(1, reportCrash);
    if (lstrcmpA(words[1], "run") == 0) return runCommand(words[2]);
    if (lstrcmpA(words[1], "about") == 0) return aboutCommand(words[2]);
    return usage();
}
