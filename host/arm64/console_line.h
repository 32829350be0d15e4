// One line of console output, put together here and written whole when the line ends. Wine's
// arm64 system DLLs are Linux code whose va_list differs from Windows', so nothing that takes a
// va_list (the printf family) can be called from this program.
#pragma once

#include <stdint.h>

class ConsoleLine {
public:
    ConsoleLine() = default;
    ConsoleLine(const ConsoleLine&) = delete;
    ConsoleLine& operator=(const ConsoleLine&) = delete;
    ~ConsoleLine();  // writes the line to standard output

    ConsoleLine& operator<<(const char* text);
    ConsoleLine& operator<<(int value) { return number(value); }
    ConsoleLine& operator<<(unsigned value) { return number(value); }
    ConsoleLine& operator<<(long long value) { return number(value); }
    ConsoleLine& operator<<(unsigned long long value);
    ConsoleLine& hex(unsigned long long value);

private:
    ConsoleLine& number(long long value);
    void put(char c);

    char text_[1024] = {};
    int length_ = 0;
};
