#include "interrupts.h"

#include <stdio.h>
#include <windows.h>

#include <atomic>

#include "commands.h"

namespace cli {

namespace {

enum Stop { kCtrlC, kTerm, kHangUp };

std::atomic<int> interruptions{0};
std::atomic<int> stopKind{kCtrlC};
std::atomic<bool> cancelling{false};
std::atomic<int> writesUnderWay{0};
std::atomic<bool> ending{false};  // the program is being stopped: no write may begin
std::recursive_mutex console;
std::mutex outcomeLock;
std::function<std::string(const std::string&)> stopOutcome;

// The signal the wrapper turned into this Ctrl-C, from the file it names; a Ctrl-C when none.
Stop signalled() {
    const DWORD size = GetEnvironmentVariableW(L"VELLOWAY_STOP_SIGNAL", nullptr, 0);
    if (size == 0) return kCtrlC;
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"VELLOWAY_STOP_SIGNAL", &path[0], size));
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return kCtrlC;
    char text[16] = {};
    DWORD got = 0;
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    const std::string name(text, got);
    if (name.rfind("SIGTERM", 0) == 0) return kTerm;
    if (name.rfind("SIGHUP", 0) == 0) return kHangUp;
    return kCtrlC;
}

// Ends the program once every write under way has ended, with the stop's line and code.
[[noreturn]] void endNow(Stop kind, bool first) {
    ending = true;
    while (writesUnderWay.load() != 0) Sleep(10);
    console.lock();  // kept: the program ends with this message
    static const char* const names[] = {"Ctrl-C", "SIGTERM", "SIGHUP"};
    static const int codes[] = {kExitCancelled, kExitTerminated, kExitHungUp};
    const std::string how =
        first ? interruptText() : std::string("stopped at once (a second ") + names[kind] + ")";
    std::string message = how;
    {
        std::lock_guard<std::mutex> hold(outcomeLock);
        if (stopOutcome) message = stopOutcome(how);
    }
    endProcess(codes[first ? stopKind.load() : kind], message);
}

// Wine and Windows call this on a thread of their own.
BOOL WINAPI onInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    const Stop kind = event == CTRL_C_EVENT ? signalled() : kCtrlC;
    const bool first = interruptions.fetch_add(1) == 0;
    if (first) stopKind = kind;
    if (first && cancelling) return TRUE;  // the run sees it at its next step
    endNow(kind, first);
}

}  // namespace

void catchInterrupts() { SetConsoleCtrlHandler(onInterrupt, TRUE); }

void cancelOnInterrupt() { cancelling = true; }

void stopAsAsked(int exitCode) {
    const Stop kind = exitCode == kExitTerminated ? kTerm : exitCode == kExitHungUp ? kHangUp : kCtrlC;
    const bool first = interruptions.fetch_add(1) == 0;
    if (first) stopKind = kind;
    endNow(kind, first);
}

void sayOnStopAtOnce(std::function<std::string(const std::string& how)> outcome) {
    std::lock_guard<std::mutex> hold(outcomeLock);
    stopOutcome = std::move(outcome);
}

bool interrupted() { return interruptions.load() != 0; }

std::string interruptText() {
    switch (stopKind.load()) {
    case kTerm:
        return "stopped (SIGTERM)";
    case kHangUp:
        return "stopped (SIGHUP)";
    }
    return "cancelled (Ctrl-C)";
}

int interruptExitCode() {
    switch (stopKind.load()) {
    case kTerm:
        return kExitTerminated;
    case kHangUp:
        return kExitHungUp;
    }
    return kExitCancelled;
}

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
