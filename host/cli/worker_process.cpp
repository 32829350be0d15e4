#include "worker_process.h"

#include "system_text.h"

namespace cli {

namespace {

void closeHandle(HANDLE* handle) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
}

// A pipe whose one end the worker inherits; ours stays ours.
bool makePipe(HANDLE* read, HANDLE* write, bool workerReads) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(read, write, &inherit, 0)) return false;
    SetHandleInformation(workerReads ? *write : *read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

std::wstring commandLine(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const std::wstring& arg : args) {
        if (!line.empty()) line += L' ';
        if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += arg;
            continue;
        }
        // Backslashes are doubled only before a quote (the argument's own or the closing one).
        line += L'"';
        size_t backslashes = 0;
        for (const wchar_t c : arg) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

bool WorkerProcess::start(const std::vector<std::string>& args, std::string* error) {
    HANDLE inputRead = nullptr, reportsWrite = nullptr, errorsWrite = nullptr;
    const bool piped = makePipe(&inputRead, &toInput_, true) && makePipe(&output_, &reportsWrite, false) &&
                       makePipe(&errors_, &errorsWrite, false);
    wchar_t self[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, self, DWORD(sizeof self / sizeof self[0]));
    std::vector<std::wstring> wide{std::wstring(self, length)};
    // The reports come through a pipe of their own, whose handle the worker inherits under the
    // same number: a module that prints on its standard output cannot be taken for one.
    if (!args.empty()) wide.push_back(host::widen(args[0]));
    wide.push_back(std::to_wstring(uintptr_t(reportsWrite)));
    for (size_t i = 1; i < args.size(); ++i) wide.push_back(host::widen(args[i]));
    std::wstring line = commandLine(wide);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = errorsWrite;
    startup.hStdError = errorsWrite;
    PROCESS_INFORMATION started = {};
    // A group of its own (under Wine, a session of its own), out of reach of the signals and
    // Ctrl-C the batch gets: a Ctrl-C that reaches a Wine program while it is starting can be
    // lost or leave it stuck before its first instruction, and the batch would wait for it for
    // ever. The batch tells its workers to stop instead.
    // Under Wine a start now and then fails on a busy machine with "internal error" (the new
    // process could not set itself up): it did nothing, and is started once or twice more.
    bool ok = false;
    DWORD why = piped ? ERROR_INTERNAL_ERROR : GetLastError();
    for (int attempt = 0; piped && !ok && why == ERROR_INTERNAL_ERROR && attempt < 3; ++attempt) {
        if (attempt) Sleep(DWORD(100 * attempt));
        ok = CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                            nullptr, &startup, &started) != FALSE;
        why = ok ? ERROR_SUCCESS : GetLastError();
    }
    // The worker's ends are its own now: closed here, its ends of the pipes close with it.
    closeHandle(&inputRead);
    closeHandle(&reportsWrite);
    closeHandle(&errorsWrite);
    if (!ok) {
        *error = "could not start a worker process of the batch: " + host::systemErrorText(why);
        return false;
    }
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    input_.reset(new LineWriter(toInput_));
    return true;
}

void WorkerProcess::closeInput() { closeHandle(&toInput_); }

DWORD WorkerProcess::exitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
}

WorkerProcess::~WorkerProcess() {
    closeHandle(&toInput_);
    closeHandle(&output_);
    closeHandle(&errors_);
    closeHandle(&process_);
}

}  // namespace cli
