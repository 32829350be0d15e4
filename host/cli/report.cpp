// The one way velloway-host tells the user what went wrong.
#include <stdio.h>
#include <windows.h>

#include "commands.h"
#include "file_access.h"
#include "interrupts.h"

namespace cli {

int report(int code, const std::string& message) {
    fprintf(stderr, "velloway-host: %s\n", message.c_str());
    fflush(stderr);
    return code;
}

void endProcess(int code, const std::string& message) {
    // Kept to the end: no progress line of another thread comes after the last words.
    holdConsole().release();
    if (!message.empty()) report(code, message);
    fflush(stdout);
    fflush(stderr);
    removeUnfinishedFiles();
    stopWatchingSignals();
    // Straight out: a module's thread may be stuck, and nothing of ours needs tidying.
    TerminateProcess(GetCurrentProcess(), UINT(code));
    ExitProcess(UINT(code));
}

std::string largerPicturesHint() {
    return sizeof(void*) == 4 ? "; the 64-bit velloway-host takes larger pictures" : "";
}

}  // namespace cli
