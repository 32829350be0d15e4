// What a C run-time would give this program, and all it needs of one: the process entry, which
// splits the command line into words, and the stack probe the compiler calls for frames of more
// than a page. Debian has no C run-time for Windows on ARM64.
#include <windows.h>

#include "host_main.h"

namespace {

const int kMaxWords = 16;

// Words separated by spaces; a word in double quotes may hold spaces. Nothing else is special.
int splitWords(char* line, char** words) {
    int count = 0;
    char* c = line;
    while (*c && count < kMaxWords) {
        while (*c == ' ' || *c == '\t') ++c;
        if (!*c) break;
        const bool quoted = *c == '"';
        if (quoted) ++c;
        words[count++] = c;
        while (*c && (quoted ? *c != '"' : (*c != ' ' && *c != '\t'))) ++c;
        if (*c) *c++ = '\0';
    }
    return count;
}

}  // namespace

extern "C" void mainCRTStartup() {
    char* words[kMaxWords];
    const int count = splitWords(GetCommandLineA(), words);
    ExitProcess(static_cast<UINT>(hostMain(count, words)));
}

// __chkstk: x15 holds the frame size in units of 16 bytes; every page of it below the stack
// pointer is touched in order, so the guard page moves down one page at a time.
asm(".text\n"
    ".globl __chkstk\n"
    ".p2align 2\n"
    "__chkstk:\n"
    "  lsl x16, x15, #4\n"
    "  mov x17, sp\n"
    "1:\n"
    "  sub x17, x17, #4096\n"
    "  subs x16, x16, #4096\n"
    "  ldr xzr, [x17]\n"
    "  b.gt 1b\n"
    "  ret\n");
