// Text at the boundary with the system, for the native builds: UTF-8 inside, the platform's wide
// characters (UTF-32 on Linux) outside, and a system error number as a number.
#include <stdint.h>

#include <string>

#include "system_text.h"

namespace host {

std::wstring widen(const std::string& utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        size_t k = 1;
        for (; k <= size_t(extra) && i + k < utf8.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(static_cast<wchar_t>(code));
        i += k;
    }
    return out;
}

std::string narrow(const std::wstring& wide) {
    std::string out;
    for (wchar_t w : wide) {
        const uint32_t c = static_cast<uint32_t>(w);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | (c >> 12 & 0x3F)));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Linux's loader stand-in takes any path as it is.
std::wstring modulePath(const std::string& utf8) { return widen(utf8); }

std::string systemErrorText(unsigned long code) { return "system error " + std::to_string(code); }

}  // namespace host
