#include "file_access.h"
#include "commands.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

#include "system_text.h"

namespace cli {

namespace {

std::string lastError() { return host::systemErrorText(GetLastError()); }

// Where the last part of the path starts; both separators count, and a drive's colon.
size_t lastPartStart(const std::string& path) {
    const size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? 0 : cut + 1;
}

// A new file in the folder of `path`, of a name of our own, short and independent of the
// target's, so that it stays within every length limit the target's name does. Never an
// existing file (a leftover, or a user's file of that name): a name taken is passed over.
HANDLE createBeside(const std::string& path, const char* what, DWORD access, DWORD share, DWORD flags,
                    std::wstring* name) {
    static std::atomic<unsigned> serial{0};  // batch threads make files at once
    const std::wstring start = host::widen(path.substr(0, lastPartStart(path))) + L"~velloway-" +
                               host::widen(what) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (int attempt = 0;; ++attempt) {
        *name = start + std::to_wstring(++serial) + L".tmp";
        HANDLE file = CreateFileW(name->c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE || attempt == 1000) return file;
        const DWORD why = GetLastError();
        if (why != ERROR_FILE_EXISTS && why != ERROR_ALREADY_EXISTS) return file;
    }
}

// The longest name one part of a path may have, in UTF-16 units, on Windows and on Linux.
const size_t kLongestName = 255;

std::string folderOf(const std::string& path) {
    const size_t start = lastPartStart(path);
    if (start == 0) return ".";
    if (path[start - 1] == ':') return path.substr(0, start) + ".";  // "C:name"
    return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

}  // namespace

bool ReadingFile::open(const std::string& path, uint64_t limit, std::string* error) {
    close();
    if (!checkUsableName(path, error)) return false;
    const std::wstring wide = host::widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(error, path + ": " + lastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(error, path + ": is a folder, not a file");
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(error, path + ": cannot open: " + lastError());
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file, &length)) {
        const std::string why = lastError();
        CloseHandle(file);
        return fail(error, path + ": cannot read: " + why);
    }
    if (uint64_t(length.QuadPart) > limit) {
        CloseHandle(file);
        return fail(error, path + ": " + std::to_string(length.QuadPart >> 20) +
                               " MiB is more than this host reads (" + std::to_string(limit >> 20) + " MiB)");
    }
    file_ = file;
    size_ = uint64_t(length.QuadPart);
    return true;
}

bool ReadingFile::read(uint8_t* data, size_t capacity, size_t* got, std::string* error) {
    *got = 0;
    if (!file_) return fail(error, "cannot read: the file is not open");
    DWORD done = 0;
    if (!ReadFile(file_, data, DWORD(std::min<size_t>(capacity, 0x10000000)), &done, nullptr))
        return fail(error, "cannot read: " + lastError());
    *got = done;
    return true;
}

bool ReadingFile::rewind(std::string* error) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!file_ || !SetFilePointerEx(file_, start, nullptr, FILE_BEGIN))
        return fail(error, "cannot read: " + (file_ ? lastError() : std::string("the file is not open")));
    return true;
}

void ReadingFile::close() {
    if (file_) CloseHandle(file_);
    file_ = nullptr;
    size_ = 0;
}

bool readFileBytes(const std::string& path, uint64_t limit, std::vector<uint8_t>* out, std::string* error) {
    ReadingFile file;
    if (!file.open(path, limit, error)) return false;
    out->resize(size_t(file.size()));
    size_t done = 0;
    std::string why;
    while (why.empty() && done < out->size()) {
        size_t got = 0;
        if (!file.read(out->data() + done, out->size() - done, &got, &why))
            break;
        else if (got == 0)
            why = "cannot read: the file ended early";
        done += got;
    }
    if (!why.empty()) return fail(error, path + ": " + why);
    return true;
}

bool checkWritable(const std::string& path, std::string* error) {
    if (!checkUsableName(path, error)) return false;
    const std::wstring wide = host::widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return fail(error, path + ": is a folder; name a file to write");
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return fail(error, path + ": is read-only; it would not be replaced");
    }
    const std::string folder = folderOf(path);
    const std::string shown = folder == "." ? std::string("the current folder") : folder;
    if (host::widen(path.substr(lastPartStart(path))).size() > kLongestName)
        return fail(error,
                    path + ": the name is too long (over " + std::to_string(kLongestName) + " characters)");
    // The probe below is a name of our own, so the target's own name is checked here.
    for (char c : path.substr(lastPartStart(path)))
        if (static_cast<unsigned char>(c) < 32 || std::string("<>\"|?*").find(c) != std::string::npos)
            return fail(error, path + ": not a valid file name (Windows names cannot hold " +
                                   (static_cast<unsigned char>(c) < 32 ? std::string("control characters")
                                                                       : std::string(1, c)) +
                                   ")");
    const DWORD folderAttributes = GetFileAttributesW(host::widen(folder).c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(error, path + ": cannot be written: its folder " + shown + " does not exist");
    // A file made and removed at once shows whether the folder takes new files at all.
    std::wstring probe;
    HANDLE file = createBeside(path, "probe", GENERIC_WRITE, 0,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, &probe);
    if (file == INVALID_HANDLE_VALUE)
        return fail(error, path + ": cannot be written in " + shown + ": " + lastError());
    CloseHandle(file);
    DeleteFileW(probe.c_str());
    return true;
}

bool checkSpelledExactly(const std::string& path, std::string* error) {
    const std::string typed = path.substr(lastPartStart(path));
    // A wildcard would find other files; such a name is refused as invalid when it is checked.
    if (typed.empty() || typed.find_first_of("*?") != std::string::npos) return true;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(host::widen(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;  // nothing there yet: the typed name is made
    FindClose(search);
    // Names differ in the bytes when they differ at all: Windows matches them without regard
    // to case, and by their short names too.
    const std::string own = host::narrow(found.cFileName);
    if (own == typed) return true;
    const std::string folder = path.substr(0, lastPartStart(path));
    return fail(error, path + ": names the existing file " + folder + own +
                           " (Windows takes the two names for one); it would be replaced: type its "
                           "name exactly as it is, or choose another name");
}

namespace {

// The files ReplacingFiles are writing, and their open handles, for removeUnfinishedFiles on
// another thread.
struct Unfinished {
    std::wstring name;
    HANDLE file;
};
std::mutex unfinishedLock;
std::vector<Unfinished> unfinished;

void forgetUnfinished(const std::wstring& name) {
    std::lock_guard<std::mutex> hold(unfinishedLock);
    unfinished.erase(std::remove_if(unfinished.begin(), unfinished.end(),
                                    [&name](const Unfinished& u) { return u.name == name; }),
                     unfinished.end());
}

// The handle is about to be closed by its owner: the list no longer holds it.
void handleClosing(const std::wstring& name) {
    std::lock_guard<std::mutex> hold(unfinishedLock);
    for (Unfinished& u : unfinished)
        if (u.name == name) u.file = nullptr;
}

}  // namespace

void removeUnfinishedFiles() {
    std::lock_guard<std::mutex> hold(unfinishedLock);
    // Closed first: a file still open would only be removed once the ending process's handles
    // are closed, which Wine does after the process is gone, and someone may look before that.
    for (const Unfinished& u : unfinished) {
        if (u.file) CloseHandle(u.file);
        DeleteFileW(u.name.c_str());
    }
    unfinished.clear();
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& path, std::string* error) {
    discard();
    if (!checkUsableName(path, error)) return false;
    path_ = path;
    HANDLE file;
    {
        // Made and noted at once: a program stopped at once between the two still removes it.
        std::lock_guard<std::mutex> hold(unfinishedLock);
        file =
            createBeside(path, "part", GENERIC_WRITE, FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL, &temporary_);
        if (file != INVALID_HANDLE_VALUE) unfinished.push_back({temporary_, file});
    }
    if (file == INVALID_HANDLE_VALUE) {
        const std::string why = lastError();
        temporary_.clear();
        return fail(error, path + ": cannot create a file beside it: " + why);
    }
    file_ = file;
    return true;
}

bool ReplacingFile::write(const void* data, size_t size, std::string* error) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    std::string why = file_ ? "" : "no file is open";
    // A short write is followed by another: the one that cannot go on says why.
    while (why.empty() && done < size) {
        const DWORD want = DWORD(size - done < 0x10000000 ? size - done : 0x10000000);
        DWORD wrote = 0;
        if (!WriteFile(file_, bytes + done, want, &wrote, nullptr))
            why = lastError();
        else if (wrote == 0)
            why = host::systemErrorText(ERROR_DISK_FULL);
        done += wrote;
    }
    if (why.empty()) return true;
    discard();
    return fail(error, path_ + ": cannot write: " + why + "; the previous file, if any, is unchanged");
}

bool ReplacingFile::commit(std::string* error) {
    if (!file_) return fail(error, path_ + ": cannot write: no file is open");
    std::string why;
    if (!FlushFileBuffers(file_)) why = lastError();
    handleClosing(temporary_);
    if (!CloseHandle(file_) && why.empty()) why = lastError();
    file_ = nullptr;
    if (!why.empty()) {
        discard();
        return fail(error, path_ + ": cannot write: " + why + "; the previous file, if any, is unchanged");
    }
    if (!MoveFileExW(temporary_.c_str(), host::widen(path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const std::string cause = lastError();
        discard();
        return fail(error, path_ + ": cannot be replaced: " + cause + "; the previous file is unchanged");
    }
    forgetUnfinished(temporary_);
    temporary_.clear();
    return true;
}

void ReplacingFile::discard() {
    if (file_) {
        handleClosing(temporary_);
        CloseHandle(file_);
    }
    file_ = nullptr;
    if (temporary_.empty()) return;
    DeleteFileW(temporary_.c_str());
    forgetUnfinished(temporary_);
    temporary_.clear();
}

bool replaceFile(const std::string& path, const void* data, size_t size, std::string* error) {
    ReplacingFile file;
    return file.open(path, error) && file.write(data, size, error) && file.commit(error);
}

}  // namespace cli
