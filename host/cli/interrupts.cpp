#include "interrupts.h"

#include <stdio.h>
#include <windows.h>

#include <atomic>

#include "commands.h"

namespace cli {

namespace {

std::atomic<int> interruptions{0};
std::atomic<int> writesUnderWay{0};
// Set once, before the handler is installed, and only read afterwards.
std::string secondInterruptMessage;

// Wine and Windows call this on a thread of their own.
BOOL WINAPI onInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    if (interruptions.fetch_add(1) == 0) return TRUE;  // the run sees it at its next step
    while (writesUnderWay.load() != 0) Sleep(10);
    report(kExitCancelled, secondInterruptMessage);
    fflush(stdout);
    TerminateProcess(GetCurrentProcess(), kExitCancelled);
    return TRUE;
}

}  // namespace

void catchInterrupts(const std::string& message) {
    secondInterruptMessage = message;
    SetConsoleCtrlHandler(onInterrupt, TRUE);
}

bool interrupted() { return interruptions.load() != 0; }

UninterruptedWrite::UninterruptedWrite() { ++writesUnderWay; }
UninterruptedWrite::~UninterruptedWrite() { --writesUnderWay; }

}  // namespace cli
