#include "interrupts.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <atomic>
#include <vector>

#include "commands.h"

namespace cli {

namespace {

enum Stop { kCtrlC, kTerm, kHangUp };

// Each stop's facts, in Stop's order.
struct StopFacts {
    const char* signal;  // the wrapper's line for it
    const char* key;     // as "a second ..." names it
    const char* text;    // the words for a run it ends
    int code;
};
const StopFacts kStops[] = {{"SIGINT", "Ctrl-C", "cancelled (Ctrl-C)", kExitCancelled},
                            {"SIGTERM", "SIGTERM", "stopped (SIGTERM)", kExitTerminated},
                            {"SIGHUP", "SIGHUP", "stopped (SIGHUP)", kExitHungUp}};

std::atomic<int> interruptions{0};
std::atomic<int> stopKind{kCtrlC};
std::atomic<bool> cancelling{false};
std::atomic<int> stepsUnderWay{0};
std::atomic<bool> ending{false};  // the program is being stopped: no step may begin
std::recursive_mutex console;
std::mutex outcomeLock;
std::function<std::string(const std::string&)> stopOutcome;
std::wstring signalFile;  // where the wrapper writes the signals it had
std::mutex lookLock;      // held while the watcher looks at it
bool watching = true;

std::wstring environmentText(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::wstring();
    std::wstring text(size, L'\0');
    text.resize(GetEnvironmentVariableW(name, &text[0], size));
    return text;
}

// The wrapper's signals, a line each ("SIGINT", "SIGTERM", "SIGHUP"), in the order they came;
// a line not yet whole waits for the next look.
std::vector<Stop> signalsIn(const std::wstring& path) {
    std::vector<Stop> stops;
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return stops;
    char text[1024];
    DWORD got = 0;
    if (!ReadFile(file, text, sizeof text, &got, nullptr)) got = 0;
    CloseHandle(file);
    size_t start = 0;
    for (size_t i = 0; i < got; ++i) {
        if (text[i] != '\n') continue;
        const std::string name(text + start, i - start);
        stops.push_back(name == kStops[kTerm].signal     ? kTerm
                        : name == kStops[kHangUp].signal ? kHangUp
                                                         : kCtrlC);
        start = i + 1;
    }
    return stops;
}

// Ends the program once every write or start under way has ended, with the stop's line and code.
[[noreturn]] void endNow(Stop kind, bool first) {
    ending = true;
    while (stepsUnderWay.load() != 0) Sleep(10);
    console.lock();  // kept: the program ends with this message
    const std::string how =
        first ? interruptText() : std::string("stopped at once (a second ") + kStops[kind].key + ")";
    std::string message = how;
    {
        std::lock_guard<std::mutex> hold(outcomeLock);
        if (stopOutcome) message = stopOutcome(how);
    }
    endProcess(first ? interruptExitCode() : kStops[kind].code, message);
}

// Counts a stop the user made; whether it is the first, whose kind the program ends with.
bool countStop(Stop kind) {
    const bool first = interruptions.fetch_add(1) == 0;
    if (first) stopKind = kind;
    return first;
}

// A stop the user made: the first cancels a run that asked for it, any other ends the program.
void onStop(Stop kind) {
    const bool first = countStop(kind);
    if (first && cancelling) return;  // the run sees it at its next step
    endNow(kind, first);
}

// Wine and Windows call this on a thread of their own.
BOOL WINAPI onInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    onStop(kCtrlC);
    return TRUE;
}

DWORD WINAPI onStopThread(void* kind) {
    onStop(Stop(uintptr_t(kind)));
    return 0;
}

// Looks for the wrapper's signals as they come, for as long as the program runs: a look every
// 20 ms costs the processors nothing to speak of, and a stop is seen within a frame. A look is
// never under way as the program ends (Wine can fault in a thread whose calls to it are cut
// short by the end).
DWORD WINAPI watchSignals(void*) {
    size_t seen = 0;
    for (;;) {
        Sleep(20);
        std::vector<Stop> stops;
        {
            std::lock_guard<std::mutex> hold(lookLock);
            if (!watching) break;
            stops = signalsIn(signalFile);
        }
        // Each on a thread of its own, as Wine and Windows hand on a Ctrl-C: the watcher goes on
        // looking while a stop waits for the workers, and the program ends on that thread.
        while (seen < stops.size()) {
            HANDLE stop = CreateThread(nullptr, 0, onStopThread,
                                       reinterpret_cast<void*>(uintptr_t(stops[seen])), 0, nullptr);
            if (stop)
                CloseHandle(stop);
            else
                onStop(stops[seen]);
            ++seen;
        }
    }
    for (;;) Sleep(INFINITE);
}

}  // namespace

void catchInterrupts() { SetConsoleCtrlHandler(onInterrupt, TRUE); }

bool startClaimed(int* exitCode) {
    const std::wstring claim = environmentText(L"VELLOWAY_START_CLAIM");
    const std::wstring signals = environmentText(L"VELLOWAY_STOP_SIGNAL");
    // The wrapper's, not those of the processes this one starts.
    SetEnvironmentVariableW(L"VELLOWAY_START_CLAIM", nullptr);
    SetEnvironmentVariableW(L"VELLOWAY_STOP_SIGNAL", nullptr);
    if (claim.empty() || signals.empty()) return true;
    // Any other failure than the file gone leaves the program without the wrapper's signals.
    if (!MoveFileExW(claim.c_str(), (claim + L".taken").c_str(), 0)) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return true;
        const std::vector<Stop> stops = signalsIn(signals);
        countStop(stops.empty() ? kCtrlC : stops[0]);
        *exitCode = report(interruptExitCode(), interruptText() + " before the run began; nothing written");
        return false;
    }
    signalFile = signals;
    HANDLE watcher = CreateThread(nullptr, 0, watchSignals, nullptr, 0, nullptr);
    if (watcher) CloseHandle(watcher);
    atexit(stopWatchingSignals);  // on the way out of main too
    return true;
}

void stopWatchingSignals() {
    std::lock_guard<std::mutex> hold(lookLock);
    watching = false;
}

void cancelOnInterrupt() { cancelling = true; }

void stopAsAsked(int exitCode) {
    const Stop kind = exitCode == kStops[kTerm].code     ? kTerm
                      : exitCode == kStops[kHangUp].code ? kHangUp
                                                         : kCtrlC;
    endNow(kind, countStop(kind));
}

void sayOnStopAtOnce(std::function<std::string(const std::string& how)> outcome) {
    std::lock_guard<std::mutex> hold(outcomeLock);
    stopOutcome = std::move(outcome);
}

bool interrupted() { return interruptions.load() != 0; }

std::string interruptText() { return kStops[stopKind.load()].text; }

int interruptExitCode() { return kStops[stopKind.load()].code; }

std::unique_lock<std::recursive_mutex> holdConsole() {
    return std::unique_lock<std::recursive_mutex>(console);
}

Uninterrupted::Uninterrupted() {
    ++stepsUnderWay;
    if (!ending) return;
    // Too late: the program is ending, and this step would be cut short.
    --stepsUnderWay;
    for (;;) Sleep(INFINITE);
}
Uninterrupted::~Uninterrupted() { --stepsUnderWay; }

}  // namespace cli
