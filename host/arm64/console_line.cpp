/*
 * The operators and hex feed single characters through put into one fixed buffer; the destructor
 * appends the newline and passes it all to one WriteFile call, so text beyond 1023 characters is
 * dropped.
 */
#include "console_line.h"

#include <windows.h>

ConsoleLine::~ConsoleLine() {
    put('\n');
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text_, static_cast<DWORD>(length_), &written, nullptr);
}

// The end of the buffer always keeps room for the newline.
void ConsoleLine::put(char c) {
    if (length_ < static_cast<int>(sizeof text_) - 1 || c == '\n') text_[length_++] = c;
}

ConsoleLine& ConsoleLine::operator<<(const char* text) {
    for (const char* c = text ? text : "(null)"; *c; ++c) put(*c);
    return *this;
}

ConsoleLine& ConsoleLine::operator<<(unsigned long long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n) put(digits[--n]);
    return *this;
}

ConsoleLine& ConsoleLine::number(long long value) {
    if (value < 0) {
        put('-');
        // Negating as unsigned also works for the lowest long long, whose positive counterpart
        // does not fit the signed type.
        return *this << (0ull - static_cast<unsigned long long>(value));
    }
    return *this << static_cast<unsigned long long>(value);
}

ConsoleLine& ConsoleLine::hex(unsigned long long value) {
    put('0');
    put('x');
    // Leading zero digits are skipped, but not the last: 0x1A0 starts at shift 8, and 0 prints as
    // 0x0.
    int shift = 60;
    while (shift > 0 && ((value >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) put("0123456789abcdef"[(value >> shift) & 0xF]);
    return *this;
}
