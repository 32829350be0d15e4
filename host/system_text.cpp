/*
 * Names are converted between UTF-8 and UTF-16, a module's path is put in a form the loader
 * accepts, and error numbers become short phrases. Conversions and path calls run twice, first for
 * the length and then to fill a string of that size. The path code falls back to another form of
 * the name when a call fails. Error phrases have no closing full stop, so that callers can set
 * them after a file name and a colon.
 */
#include "system_text.h"

#include <windows.h>

namespace host {

std::wstring widen(const std::string& utf8) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // The length is passed explicitly, so n counts no terminator and the string has no stray null
    // at its end.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring modulePath(const std::string& utf8) {
    const std::wstring wide = widen(utf8);
    // This length includes the terminator, while a successful second call leaves it out: a path of
    // 10 characters gives n = 11 and got = 10. A got of n or more means the path grew between the
    // calls.
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(size_t(n), L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    if (got == 0 || got >= n) return wide;
    full.resize(got);
    // MAX_PATH is 260 with the terminator, so 259 characters still pass. A path that already has
    // the long prefix must not get another.
    if (full.size() < MAX_PATH || full.compare(0, 4, L"\\\\?\\") == 0) return full;
    // The short form first: Wine loads a module as data (for its resources) only by a name
    // within MAX_PATH, whatever the prefix.
    const DWORD shortLength = GetShortPathNameW(full.c_str(), nullptr, 0);
    // This count includes the terminator, so 260 still fits. Where the volume keeps no short names
    // the result stays too long, and the prefix below is used.
    if (shortLength != 0 && shortLength <= MAX_PATH) {
        std::wstring shortName(size_t(shortLength), L'\0');
        const DWORD shortGot = GetShortPathNameW(full.c_str(), &shortName[0], shortLength);
        if (shortGot != 0 && shortGot < shortLength) {
            shortName.resize(shortGot);
            return shortName;
        }
    }
    // This test must follow the one for the long prefix, which also begins with two backslashes.
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

std::string systemErrorText(unsigned long code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "no such file";
    case ERROR_PATH_NOT_FOUND:
        return "no such folder";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "out of memory";
    case ERROR_INVALID_DRIVE:
        return "no such drive";
    case ERROR_WRITE_PROTECT:
        return "the disk is write-protected";
    case ERROR_NOT_READY:
        return "the drive is not ready";
    case ERROR_SHARING_VIOLATION:
        return "in use by another program";
    case ERROR_LOCK_VIOLATION:
        return "locked by another program";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return "the disk is full";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return "already exists";
    case ERROR_INVALID_NAME:
        return "not a valid file name";
    case ERROR_BAD_PATHNAME:
        return "not a valid path";
    case ERROR_DIRECTORY:
        return "not a folder";
    case ERROR_FILENAME_EXCED_RANGE:
        return "the name is too long";
    case ERROR_MOD_NOT_FOUND:
        return "a library it needs is missing";
    case ERROR_PROC_NOT_FOUND:
        return "a routine it needs is missing from a library";
    case ERROR_BAD_EXE_FORMAT:
        return "not a Windows module for this architecture";
    case ERROR_DLL_INIT_FAILED:
        return "its start-up routine failed";
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
        return "the file or disk is damaged";
    case ERROR_CRC:
        return "the disk cannot be read (data error)";
    case ERROR_CANT_ACCESS_FILE:
        return "the file cannot be reached";
    }
    // Windows allocates the buffer and stores its address here, hence the odd cast below and the
    // LocalFree. Inserts are ignored because no arguments are supplied for placeholders such as
    // %1.
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = n && text ? narrow(text) : std::string();
    if (text) LocalFree(text);
    // System messages end with a full stop and a line break, which would split the phrase from the
    // number added after it.
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
        words.pop_back();
    // Also ensures that there is a first character to look at below.
    if (words.empty()) words = "a system error";
    // Lowers an ASCII capital only, so that the phrase can follow a colon: for 87, "The parameter
    // is incorrect." becomes "the parameter is incorrect (Windows error 87)".
    if (words[0] >= 'A' && words[0] <= 'Z') words[0] = char(words[0] - 'A' + 'a');
    return words + " (Windows error " + std::to_string(code) + ")";
}

}  // namespace host
