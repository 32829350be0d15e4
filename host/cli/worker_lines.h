// The lines a batch and its worker processes exchange over pipes: fields apart by tabs, each
// field with its backslashes, tabs and line ends escaped, so that any file name or message
// passes as it is.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace cli {

// One line of fields, "\n" at its end.
std::string joinFields(const std::vector<std::string>& fields);
// The fields of a line (without its "\n").
std::vector<std::string> splitFields(const std::string& line);

// Lines read from a pipe or file, one at a time.
class LineReader {
public:
    explicit LineReader(HANDLE from) : from_(from) {}
    // The next line without its "\n"; false once the other end is closed (a last line without
    // its "\n" is dropped: the writer ended in the middle of it).
    bool next(std::string* line);

private:
    HANDLE from_;
    std::string held_;
    size_t start_ = 0;
};

// Lines written whole to a pipe, from any thread.
class LineWriter {
public:
    explicit LineWriter(HANDLE to) : to_(to) {}
    // False once the other end is gone.
    bool send(const std::vector<std::string>& fields);

private:
    HANDLE to_;
    std::mutex lock_;
};

}  // namespace cli
