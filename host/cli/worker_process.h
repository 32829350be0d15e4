// A copy of this program started to do part of the work: it reads its orders on its standard
// input and writes its reports to a pipe whose handle it is given after the command's name;
// what it prints (on its standard output and error, one pipe) is read apart, for a worker's
// last words are its own one-line message when it ends at once (a crash, a call past its time
// limit).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "worker_lines.h"

namespace cli {

// A command line that hands each argument to the program as it is (spaces, quotes and
// backslashes included), as the C runtime splits it.
std::wstring commandLine(const std::vector<std::wstring>& args);

class WorkerProcess {
public:
    WorkerProcess() = default;
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts this program with `args`, the reports' handle after the first; false with the reason.
    bool start(const std::vector<std::string>& args, std::string* error);
    LineWriter& input() { return *input_; }
    HANDLE output() const { return output_; }  // its reports
    HANDLE errors() const { return errors_; }  // what it prints
    HANDLE process() const { return process_; }
    // Closes our end of its input: it reads the end of it.
    void closeInput();
    // Its exit code, once it has ended.
    DWORD exitCode() const;

private:
    HANDLE process_ = nullptr, toInput_ = nullptr, output_ = nullptr, errors_ = nullptr;
    std::unique_ptr<LineWriter> input_;
};

}  // namespace cli
