// Files as a user names them: UTF-8 names opened through the system's wide-character calls,
// Windows device names refused, errors in words, and outputs replaced only when complete.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace cli {

// The device the last part of `path` names (NUL, CON, PRN, AUX, COM1..9, LPT1..9, ...), in
// its canonical spelling, whatever the case, extension or folder; empty for an ordinary name.
std::string deviceName(const std::string& path);

// False, with a message naming the file and the device, when `path` names a device.
bool checkNotDevice(const std::string& path, std::string* error);

// checkNotDevice, and false with the reason for a name the system would not use as typed: one
// that ends in a space or a dot, which Windows drops.
bool checkUsableName(const std::string& path, std::string* error);

// False, with a message naming both, when `path` names an existing file by another spelling
// than its own (letter case, a short 8.3 name): writing there would replace a file the user
// did not name.
bool checkSpelledExactly(const std::string& path, std::string* error);

// Reads the whole file; refuses folders, devices and files over `limit` bytes.
bool readFileBytes(const std::string& path, uint64_t limit, std::vector<uint8_t>* out, std::string* error);

// A file read in pieces from its start, and again from its start: refused as readFileBytes
// refuses it (folders, devices, files over `limit` bytes), in the same words.
class ReadingFile {
public:
    ReadingFile() = default;
    ~ReadingFile() { close(); }
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

    bool open(const std::string& path, uint64_t limit, std::string* error);
    uint64_t size() const { return size_; }
    // Up to `capacity` bytes into `data`, `*got` 0 only at the end. False with "cannot read:
    // REASON" (without the name: the caller says which file).
    bool read(uint8_t* data, size_t capacity, size_t* got, std::string* error);
    // The next read starts at the first byte again.
    bool rewind(std::string* error);
    void close();

private:
    void* file_ = nullptr;  // the system's handle, null when none is open
    uint64_t size_ = 0;
};

// Before any work: the folder `path` would be written in exists and takes a new file, and
// `path` itself is not a folder or a read-only file.
bool checkWritable(const std::string& path, std::string* error);

// Writes `size` bytes to a new file beside `path` and renames it over `path` only once every
// byte is on disk: on any failure the previous file is left as it was and no partial file
// remains.
bool replaceFile(const std::string& path, const void* data, size_t size, std::string* error);

// replaceFile piece by piece: a new file beside `path`, written as the pieces come and renamed
// over `path` by commit. Until then the file beside it is removed on any way out: by the
// destructor, or by removeUnfinishedFiles when the program is stopped at once.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open(const std::string& path, std::string* error);
    bool write(const void* data, size_t size, std::string* error);
    // Every byte on disk, then the rename; the file beside it is gone either way.
    bool commit(std::string* error);
    // Removes the file beside `path`; `path` is left as it was.
    void discard();

private:
    std::string path_;
    std::wstring temporary_;
    void* file_ = nullptr;  // the system's handle, null when none is open
};

// Removes every file a ReplacingFile has open, for a program that is about to end at once.
void removeUnfinishedFiles();

}  // namespace cli
