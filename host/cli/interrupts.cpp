#include "interrupts.h"

#include <stdio.h>
#include <windows.h>

#include <atomic>

#include "commands.h"
#include "file_access.h"

namespace cli {

namespace {

std::atomic<int> interruptions{0};
std::atomic<bool> cancelling{false};
std::atomic<int> writesUnderWay{0};
std::atomic<bool> ending{false};  // the program is being stopped: no write may begin
std::recursive_mutex console;
// Set before cancelling is, and only read after it.
std::string lastMessage = "cancelled (Ctrl-C)";

// Wine and Windows call this on a thread of their own.
BOOL WINAPI onInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (interruptions.fetch_add(1) == 0 && cancelling) return TRUE;  // the run sees it at its next step
    ending = true;
    while (writesUnderWay.load() != 0) Sleep(10);
    console.lock();  // kept: the program ends with this message
    removeUnfinishedFiles();
    report(kExitCancelled, lastMessage);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), kExitCancelled);
    return TRUE;
}

}  // namespace

void catchInterrupts() { SetConsoleCtrlHandler(onInterrupt, TRUE); }

void cancelOnInterrupt(const std::string& message) {
    lastMessage = message;
    cancelling = true;
}

bool interrupted() { return interruptions.load() != 0; }

std::unique_lock<std::recursive_mutex> holdConsole() {
    return std::unique_lock<std::recursive_mutex>(console);
}

UninterruptedWrite::UninterruptedWrite() {
    ++writesUnderWay;
    if (!ending) return;
    // Too late: the program is ending, and this write would be cut short.
    --writesUnderWay;
    for (;;) Sleep(INFINITE);
}
UninterruptedWrite::~UninterruptedWrite() { --writesUnderWay; }

}  // namespace cli
