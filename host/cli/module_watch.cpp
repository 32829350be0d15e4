/*
 * Runs a module's work on a second thread while the calling thread polls the filter host's
 * counters and ends the process when one call takes too long. Crashes take another path: a
 * process-wide exception filter turns the exception record into one line and blames either the
 * module or this program. Both paths read the same `watched` pointer, which a ModuleWatch sets for
 * its lifetime; while it is null, a crash is reported as the program's own.
 */
#include "module_watch.h"

#include <stdio.h>
#include <windows.h>

#include <exception>

#include "commands.h"
#include "file_access.h"
#include "filter_host.h"
#include "system_text.h"

namespace cli {

namespace {

// The watch in force; the crash filter is process-wide and has no context of its own.
struct Watched {
    std::string moduleName;
    const host::FilterHost* filterHost = nullptr;
    std::string after;  // what the ending message says of the output
};
Watched* watched = nullptr;

// Whether a code address lies in velloway-host.exe itself.
bool inThisProgram(const void* address) {
    HMODULE module = nullptr;
    // The lookup takes no reference on the module it finds, so there is nothing to release
    // afterwards.
    return GetModuleHandleExW(
               GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
               static_cast<LPCWSTR>(address), &module) &&
           module == GetModuleHandleW(nullptr);
}

// "in Swapeye.8bf at offset 0x1a2b" for a code address, or "at address 0x..." outside any module.
std::string placeOf(const void* address) {
    HMODULE module = nullptr;
    char text[64];
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module) &&
        module != nullptr) {
        wchar_t path[MAX_PATH];
        const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
        std::string name = host::narrow(std::wstring(path, n));
        const size_t slash = name.find_last_of("\\/");
        if (slash != std::string::npos) name = name.substr(slash + 1);
        // A module handle is its load address, so the difference stays the same wherever the
        // module was loaded: address 0x10001a2b in a module at 0x10000000 gives 0x1a2b.
        snprintf(text, sizeof text, " at offset %#llx",
                 static_cast<unsigned long long>(static_cast<const char*>(address) -
                                                 reinterpret_cast<const char*>(module)));
        return "in " + name + text;
    }
    snprintf(text, sizeof text, "at address %#llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& e = *pointers->ExceptionRecord;
    uintptr_t information[EXCEPTION_MAXIMUM_PARAMETERS];
    // Bounded by the record's own count as well as the array: entries past NumberParameters stay
    // unset, and exceptionText is given the count so as not to read them.
    for (DWORD i = 0; i < e.NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i)
        information[i] = e.ExceptionInformation[i];
    const std::string what = exceptionText(e.ExceptionCode, information, e.NumberParameters);
    const std::string where = placeOf(e.ExceptionAddress);
    // Our own code (decoding, compressing, handing rows over) also runs inside the module's
    // calls: a fault there, or anywhere in this program, is ours.
    const bool ours = inThisProgram(e.ExceptionAddress) ||
                      (watched && watched->filterHost && watched->filterHost->hostWorkSince != 0);
    const std::string after = watched && !watched->after.empty() ? "; " + watched->after : "";
    // The module is blamed only when a watch is in force and the fault is not `ours`. A negative
    // selector means no call was under way, as when a thread the module started faults between two
    // calls.
    if (watched && watched->filterHost && !ours) {
        const int selector = watched->filterHost->selectorInCall;
        const std::string during = selector < 0
                                       ? std::string("between calls into it")
                                       : std::string("during its ") + selectorName(selector) + " call";
        endProcess(kExitFailed,
                   watched->moduleName + " crashed " + during + ": " + what + " " + where + after);
    }
    endProcess(kExitFailed, "velloway-host itself crashed (a fault of this program, not of the module): " +
                                what + " " + where + after);
}

struct Job {
    const std::function<void()>* work;
    std::exception_ptr failure;  // carried back to the waiting thread (out of memory, ...)
};

DWORD WINAPI runJob(LPVOID p) {
    Job& job = *static_cast<Job*>(p);
    try {
        (*job.work)();
    } catch (...) {
        // An exception that left a thread's start routine would end the whole process, so it is
        // kept here and thrown again by ModuleWatch::run on the thread that waits.
        job.failure = std::current_exception();
    }
    return 0;
}

}  // namespace

// The limit itself counts as overdue: with 600 seconds, 599,999 ms is not over and 600,000 ms is.
bool callOverdue(uint64_t elapsedMilliseconds, uint32_t seconds) {
    // In 64 bits: a limit of 4,294,968 s and more is past what 32 bits of milliseconds hold.
    return seconds != 0 && elapsedMilliseconds >= uint64_t(seconds) * 1000;
}

// The selector is the index into the table, 0 to 5; a negative or larger number gives "unknown"
// and never reaches the array.
const char* selectorName(int selector) {
    static const char* const names[] = {"About", "Parameters", "Prepare", "Start", "Continue", "Finish"};
    return selector >= 0 && selector < 6 ? names[selector] : "unknown";
}

std::string exceptionText(uint32_t code, const uintptr_t* information, uint32_t count) {
    char text[96];
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
        if (count >= 2) {
            // For these two codes the system passes the kind of access first (0 read, 1 write, 8
            // execute) and the address second: {0, 0x20} becomes "reading address 0x20". With
            // fewer than two values only the kind of fault is named.
            const char* how = information[0] == 0 ? "reading" : information[0] == 8 ? "executing" : "writing";
            snprintf(text, sizeof text, "%s (%s address %#llx)",
                     code == EXCEPTION_ACCESS_VIOLATION ? "access violation" : "page not readable", how,
                     static_cast<unsigned long long>(information[1]));
            return text;
        }
        return code == EXCEPTION_ACCESS_VIOLATION ? "access violation" : "page not readable";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
        return "integer overflow";
    case EXCEPTION_STACK_OVERFLOW:
        return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "privileged instruction";
    case EXCEPTION_BREAKPOINT:
        return "breakpoint";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "array bounds exceeded";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION:
        return "invalid floating-point operation";
    case EXCEPTION_FLT_OVERFLOW:
        return "floating-point overflow";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        return "non-continuable exception";
    case 0xE06D7363:
        return "a C++ exception (Microsoft run time)";
    case 0x20474343:
        return "a C++ exception (GNU run time)";
    }
    // Padded to eight hex digits, the width of an exception code: 5 prints as 0x00000005.
    snprintf(text, sizeof text, "exception %#010x", static_cast<unsigned>(code));
    return text;
}

void catchCrashes() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(onCrash);
}

ModuleWatch::ModuleWatch(std::string moduleName, const host::FilterHost& filterHost) {
    // One watch at a time: the pointer is shared by the whole process, and the destructor clears
    // it. `filterHost` is kept by address, so it must outlive the watch.
    watched = new Watched{std::move(moduleName), &filterHost, {}};
    // Installing the filter again replaces whichever one stands now, including one set by the
    // module while it was loaded.
    catchCrashes();
}

ModuleWatch::~ModuleWatch() {
    delete watched;
    watched = nullptr;
}

void ModuleWatch::run(const std::function<void()>& work, uint32_t seconds, const std::string& after) {
    // The thread works on this stack object through its address, so the frame must last until the
    // thread has ended; the wait below sees to that.
    Job job{&work, nullptr};
    HANDLE thread = CreateThread(nullptr, 0, runJob, &job, 0, nullptr);
    if (thread == nullptr) {  // no thread to spare: run here, unwatched by the clock
        work();
        return;
    }
    watched->after = after;
    // Each call is timed from its start: a run of many quick calls is never cut short. What the
    // host does inside the call (the rows it decodes and compresses in advanceState) is its own
    // time, not the module's.
    const host::FilterHost& h = *watched->filterHost;
    // The starting point for the first call: its number, the clock, and the host's work total so
    // far. All three are taken afresh together whenever a new call is seen.
    uint32_t callSeen = h.callsBegun;
    uint64_t callStart = host::FilterHost::clockMillis();
    uint64_t hostAtStart = h.hostWorkMillis;
    while (WaitForSingleObject(thread, 100) == WAIT_TIMEOUT) {
        const uint32_t call = h.callsBegun;
        const int selector = h.selectorInCall;
        const uint64_t now = host::FilterHost::clockMillis();
        // The call counter tells two Continue calls in a row apart, which the selector alone would
        // not. Between calls the clock is set forward at each look, so that time is charged to no
        // call.
        if (call != callSeen || selector < 0) {
            callSeen = call;
            callStart = now;
            hostAtStart = h.hostWorkMillis;
            continue;
        }
        const uint64_t since = h.hostWorkSince;
        // Host work finished since the call began, plus the piece still running. With a total of
        // 5000 against 2000 at the start, and a piece begun 1000 ms ago, it is 4000; a call 12,000
        // ms old then counts as 8000 and passes a limit of 10 s. `now > since` matters because
        // work may begin after `now` was read, and the unsigned difference would wrap to a huge
        // number.
        const uint64_t hostTime =
            h.hostWorkMillis - hostAtStart + (since != 0 && now > since ? now - since : 0);
        const uint64_t elapsed = now - callStart;
        if (callOverdue(elapsed > hostTime ? elapsed - hostTime : 0, seconds))
            endProcess(kExitFailed, watched->moduleName + " did not return from its " +
                                        selectorName(selector) + " call within " + std::to_string(seconds) +
                                        " s (--timeout); stopped it, " + after);
    }
    CloseHandle(thread);
    // Thrown only after the thread has ended and its handle is closed, so the caller meets a
    // failure such as out of memory as if `work` had run on its own thread.
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace cli
