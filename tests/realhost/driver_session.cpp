/*
 * Starts the driver program as a child process with its output going to a file, then turns that
 * file into named values a test can check. executeModule builds on runDriver: it passes the
 * picture, the result and the probe's log through files, and reads the last two back once the
 * process has ended. Settings for the probe travel in this process's own environment, which the
 * child inherits, so two runs must not overlap. Failing to create the output file or start the
 * driver is recorded as a test failure and gives an empty result.
 */
#include "driver_session.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <sstream>

namespace realhost {

std::string DriverOutput::value(const std::string& name) const {
    auto it = values.find(name);
    // When a name was printed several times, the first value wins; count() tells how many there
    // were.
    return it == values.end() || it->second.empty() ? "" : it->second.front();
}

size_t DriverOutput::count(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? 0 : it->second.size();
}

// A call logged without a selector gives 0, as atoi does for an empty string.
int ProbeCall::selector() const { return atoi((*this)["selector"].c_str()); }

// Looks only at the fields before the arrow; what the probe returned has to be read from `left`.
std::string ProbeCall::operator[](const std::string& name) const {
    auto it = seen.find(name);
    return it == seen.end() ? "" : it->second;
}

const Places& places() {
    // The order must follow the members of Places, since they are filled by position.
    static const Places p = {VELLOWAY_REALHOST_DLL, VELLOWAY_REALHOST_DRIVER, VELLOWAY_PLUGIN_DIR,
                             VELLOWAY_PROBE_DIR, VELLOWAY_REALHOST_WORK};
    return p;
}

bool hostDllPresent(std::string* message) {
    if (GetFileAttributesA(places().hostDll.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    *message = "the third-party host DLL is missing: " + places().hostDll +
               " (set VELLOWAY_SHARED_DIR to the shared folder that holds realhost/)";
    return false;
}

std::string workFile(const std::string& name) {
    // The result is ignored because the folder already exists on later calls. Its parent must
    // exist: only the last level is created.
    CreateDirectoryA(places().work.c_str(), nullptr);
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix = t ? std::string(t->test_suite_name()) + "." + t->name() : "any";
    // Parameterised tests have slashes in their names: AllModules/RealHostAbout becomes
    // AllModules_RealHostAbout, so the name stays one file and not a path.
    for (char& c : prefix)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    return places().work + "\\" + prefix + "." + name;
}

namespace {

void setVariable(const char* name, const std::string& value) {
    // Null removes the variable, so a setting from an earlier run does not reach the next child.
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

DriverOutput parseOutput(const std::string& file) {
    DriverOutput out;
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    out.text = all.str();
    std::istringstream lines(out.text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splits at the first equals sign, so "a=b=c" gives "b=c" under "a". Lines without one
        // stay only in `text`.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out.values[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return out;
}

std::vector<ProbeCall> readProbeLog(const std::string& file) {
    std::vector<ProbeCall> calls;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // For example, "call selector=3 -> result=0" puts selector in `seen` and result in `left`.
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != "call") continue;
        ProbeCall call;
        bool after = false;
        while (words >> word) {
            if (word == "->") {
                after = true;
                continue;
            }
            const size_t eq = word.find('=');
            if (eq == std::string::npos) {
                call.seen[word] = "";  // a bare word such as "crashing"
                continue;
            }
            (after ? call.left : call.seen)[word.substr(0, eq)] = word.substr(eq + 1);
        }
        calls.push_back(call);
    }
    return calls;
}

}  // namespace

DriverOutput runDriver(const std::string& arguments, const std::string& behaviour, const std::string& code) {
    const std::string outFile = workFile("stdout.txt");
    DeleteFileA(outFile.c_str());
    // The child can write to this handle only because it is inheritable and CreateProcessA is told
    // to inherit handles.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    DriverOutput result;
    if (out == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot create " << outFile;
        return result;
    }
    setVariable("VELLOWAY_PROBE_BEHAVIOUR", behaviour);
    setVariable("VELLOWAY_PROBE_CODE", code);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + places().driver + "\" \"" + places().hostDll + "\" " + arguments;
    const BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(out);
    if (!started) {
        ADD_FAILURE() << "cannot start the driver (error " << GetLastError() << "): " << command;
        return result;
    }
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_TIMEOUT) {
        // Termination is asynchronous, so the second wait lets the process end before its exit
        // code and output are read.
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 10000);
        result.timedOut = true;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Kept aside because the parsed output replaces the whole result, including this flag.
    const bool timedOut = result.timedOut;
    result = parseOutput(outFile);
    result.exitCode = exitCode;
    result.timedOut = timedOut;
    return result;
}

DriverOutput executeModule(const std::string& module, const Picture& picture, Roi roi, Picture* after,
                           std::vector<ProbeCall>* calls, const std::string& behaviour,
                           const std::string& code, int runs) {
    const std::string in = workFile("in.px"), out = workFile("out.px"), log = workFile("probe.log");
    // Removes the files of an earlier run in the same test, so they cannot pass for this run's
    // results.
    DeleteFileA(out.c_str());
    DeleteFileA(log.c_str());
    EXPECT_TRUE(writePicture(in, picture));
    SetEnvironmentVariableA("VELLOWAY_PROBE_LOG", log.c_str());
    std::string arguments = "run \"" + module + "\" \"" + in + "\" \"" + out + "\"";
    if (!roi.none())
        arguments += " --roi " + std::to_string(roi.top) + "," + std::to_string(roi.left) + "," +
                     std::to_string(roi.bottom) + "," + std::to_string(roi.right);
    if (runs != 1) arguments += " --runs " + std::to_string(runs);
    DriverOutput output = runDriver(arguments, behaviour, code);
    // Unset again so that a later direct runDriver call does not inherit this log path.
    SetEnvironmentVariableA("VELLOWAY_PROBE_LOG", nullptr);
    if (after) *after = Picture{}, readPicture(out, after);
    if (calls) *calls = readProbeLog(log);
    return output;
}

}  // namespace realhost
