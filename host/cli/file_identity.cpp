#include "file_identity.h"

#include <windows.h>

#include "system_text.h"

namespace cli {

namespace {

std::string fullPath(const std::string& path) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(host::widen(path).c_str(), MAX_PATH * 4, buffer, nullptr);
    return n > 0 && n < MAX_PATH * 4 ? host::narrow(std::wstring(buffer, n)) : path;
}

// Volume and file index of an existing file; false when it cannot be opened.
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // No access asked for: only the file's attributes are read, and nothing is locked.
    HANDLE file =
        CreateFileW(host::widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return ok;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (fileIdentity(a, &ia) && fileIdentity(b, &ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
               ia.nFileIndexLow == ib.nFileIndexLow;
    // A name that does not exist yet can still name the other file; err towards "the same".
    return lstrcmpiW(host::widen(fullPath(a)).c_str(), host::widen(fullPath(b)).c_str()) == 0;
}

}  // namespace cli
