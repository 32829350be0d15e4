/*
 * Maps a few Win32 memory calls onto mmap, mprotect and munmap, file attributes onto stat, and
 * reads resources out of a PE file held in memory. LoadLibraryExA keeps the file's bytes in a
 * NativeModule once readLayout accepts the headers; FindResourceA parses them again and walks the
 * resource tree from the bytes. What it returns belongs to the module, so resource handles and
 * data pointers end with FreeLibrary. Failures pass through failWith, which sets the code
 * GetLastError returns.
 */
#include "windows.h"

#include "system_text.h"

#include <ctype.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Written by failWith alone: a call that succeeds leaves the old code in place, so read it only
// after a failure.
DWORD lastError = 0;

// Windows' codes for the failures these calls can have.
const DWORD kFileNotFound = 2, kNotEnoughMemory = 8, kBadFormat = ERROR_BAD_EXE_FORMAT,
            kInvalidParameter = 87, kResourceTypeNotFound = 1813;

// T comes from `value`, so a null result must be cast to the handle type the caller returns.
template <typename T>
T failWith(DWORD code, T value) {
    lastError = code;
    return value;
}

// What VirtualFree needs to unmap a whole reservation from its base.
std::mutex reservationsLock;
// Keyed by the base address mmap gave, since munmap needs the length and VirtualFree's callers
// must pass size 0.
std::map<void*, size_t> reservations;

int protectionOf(DWORD protect) {
    if (protect == PAGE_NOACCESS) return PROT_NONE;
    if (protect == PAGE_READONLY) return PROT_READ;
    return PROT_READ | PROT_WRITE;
}

}  // namespace

struct NativeResource {
    const uint8_t* data;
    DWORD size;
};

struct NativeModule {
    // Must not change once loaded: NativeResource::data points into this buffer, and growing it
    // could move the bytes.
    std::vector<uint8_t> file;
    // Held by pointer because an HRSRC is the address of one of these, which must stay put when
    // the vector grows.
    std::vector<std::unique_ptr<NativeResource>> resources;
};

namespace {

// Little-endian. `at` is compared with the size first, so the subtraction cannot wrap round.
bool readU16(const std::vector<uint8_t>& f, size_t at, uint32_t* out) {
    if (at > f.size() || f.size() - at < 2) return false;
    *out = uint32_t(f[at]) | uint32_t(f[at + 1]) << 8;
    return true;
}

bool readU32(const std::vector<uint8_t>& f, size_t at, uint32_t* out) {
    if (at > f.size() || f.size() - at < 4) return false;
    *out = uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
    return true;
}

// The PE file's sections, to turn the relative addresses its tables hold into file offsets.
struct Section {
    uint32_t address, extent, fileOffset, fileSize;
};

struct PeLayout {
    std::vector<Section> sections;
    uint32_t resourceAddress = 0;

    // With address 0x1000, extent 0x500, fileSize 0x200 and fileOffset 0x400, 0x1010 gives 0x410,
    // while 0x1300 is refused. The result is not checked against the file's length; that is left
    // to the readers.
    bool fileOffset(uint32_t address, size_t* out) const {
        for (const Section& s : sections)
            if (address >= s.address && address - s.address < s.extent) {
                if (address - s.address >= s.fileSize) return false;  // not stored in the file
                *out = size_t(s.fileOffset) + (address - s.address);
                return true;
            }
        return false;
    }
};

// Appends to `sections`, so it needs a fresh PeLayout.
bool readLayout(const std::vector<uint8_t>& f, PeLayout* out) {
    uint32_t pe, signature, sectionCount, optionalSize, magic;
    if (f.size() < 2 || f[0] != 'M' || f[1] != 'Z' || !readU32(f, 0x3C, &pe)) return false;
    if (!readU32(f, pe, &signature) || signature != 0x4550) return false;  // "PE\0\0"
    // The COFF header is 20 bytes long and follows the 4-byte signature.
    const size_t coff = size_t(pe) + 4, optional = coff + 20;
    if (!readU16(f, coff + 2, &sectionCount) || !readU16(f, coff + 16, &optionalSize)) return false;
    if (!readU16(f, optional, &magic) || (magic != 0x10B && magic != 0x20B)) return false;
    // PE32 (0x10B) has its directories at 96, PE32+ (0x20B) at 112; the count is the four bytes
    // before them. Resources are directory 2, hence at least three.
    const size_t directories = optional + (magic == 0x10B ? 96 : 112);
    uint32_t directoryCount;
    if (!readU32(f, directories - 4, &directoryCount) || directoryCount < 3) return false;
    if (!readU32(f, directories + 2 * 8, &out->resourceAddress)) return false;
    // The section table starts where the declared optional header size ends, whatever the number
    // of directories.
    const size_t table = optional + optionalSize;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const size_t at = table + 40 * size_t(i);
        Section s;
        uint32_t virtualSize;
        if (!readU32(f, at + 8, &virtualSize) || !readU32(f, at + 12, &s.address) ||
            !readU32(f, at + 16, &s.fileSize) || !readU32(f, at + 20, &s.fileOffset))
            return false;
        // The larger of the two sizes, so that an address within either one finds its section.
        s.extent = virtualSize > s.fileSize ? virtualSize : s.fileSize;
        out->sections.push_back(s);
    }
    return true;
}

// MAKEINTRESOURCEA puts a 16-bit number in the pointer itself. Null counts as number 0 too, so
// findEntry tests for null first.
bool isNumber(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// Whether a directory entry's name (a number, or a counted UTF-16 string within the resource
// section) is `wanted`.
bool entryNamed(const std::vector<uint8_t>& f, size_t root, uint32_t nameWord, LPCSTR wanted) {
    if (isNumber(wanted))
        return (nameWord & 0x80000000u) == 0 && nameWord == reinterpret_cast<uintptr_t>(wanted);
    // The high bit marks a name string, its offset counted from the root of the resources.
    if ((nameWord & 0x80000000u) == 0) return false;
    const size_t at = root + (nameWord & 0x7FFFFFFFu);
    uint32_t length;
    if (!readU16(f, at, &length)) return false;
    const std::string name(wanted);
    if (name.size() != length) return false;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c;
        // A character beyond ASCII counts as no match, which also keeps toupper's argument in
        // range.
        if (!readU16(f, at + 2 + 2 * size_t(i), &c) || c > 0x7F) return false;
        if (toupper(int(c)) != toupper(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

// The entry of the directory at `directory` named `wanted` (any entry when it is null): the word
// that points to its subdirectory or data.
bool findEntry(const std::vector<uint8_t>& f, size_t root, size_t directory, LPCSTR wanted, uint32_t* out) {
    uint32_t named, numbered;
    if (!readU16(f, directory + 12, &named) || !readU16(f, directory + 14, &numbered)) return false;
    // Entries with names come first, then those with numbers, in one run of 8-byte entries after
    // the 16-byte header.
    for (uint32_t i = 0; i < named + numbered; ++i) {
        uint32_t nameWord, target;
        const size_t entry = directory + 16 + 8 * size_t(i);
        if (!readU32(f, entry, &nameWord) || !readU32(f, entry + 4, &target)) return false;
        if (wanted == nullptr || entryNamed(f, root, nameWord, wanted)) {
            *out = target;
            return true;
        }
    }
    return false;
}

}  // namespace

DWORD GetLastError() { return lastError; }

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
    if (address != nullptr || size == 0 || (type & MEM_COMMIT) == 0)
        return failWith(kInvalidParameter, LPVOID(nullptr));
    // Anonymous pages start as zeros, as VirtualAlloc's do.
    void* block = mmap(nullptr, size, protectionOf(protect), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return failWith(kNotEnoughMemory, LPVOID(nullptr));
    std::lock_guard<std::mutex> hold(reservationsLock);
    reservations[block] = size;
    return block;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD protect, PDWORD oldProtect) {
    if (oldProtect == nullptr) return failWith(kInvalidParameter, 0);
    *oldProtect = PAGE_READWRITE;
    // mprotect refuses an address that is not on a page boundary.
    return mprotect(address, size, protectionOf(protect)) == 0 ? 1 : failWith(kInvalidParameter, 0);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    if (type != MEM_RELEASE || size != 0) return failWith(kInvalidParameter, 0);
    // Held over both munmap and erase: otherwise another thread could be given the freed address
    // and lose its new entry.
    std::lock_guard<std::mutex> hold(reservationsLock);
    const auto found = reservations.find(address);
    if (found == reservations.end()) return failWith(kInvalidParameter, 0);
    munmap(found->first, found->second);
    reservations.erase(found);
    return 1;
}

DWORD GetFileAttributesA(LPCSTR path) {
    struct stat info;
    if (stat(path, &info) != 0) return failWith(kFileNotFound, INVALID_FILE_ATTRIBUTES);
    return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

HMODULE LoadLibraryExA(LPCSTR path, HANDLE file, DWORD flags) {
    if (file != nullptr || flags != LOAD_LIBRARY_AS_DATAFILE)
        return failWith(kInvalidParameter, HMODULE(nullptr));
    std::ifstream in(path, std::ios::binary);
    if (!in) return failWith(kFileNotFound, HMODULE(nullptr));
    HMODULE module = new NativeModule;
    module->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    PeLayout layout;
    // The layout serves here as a check and is then dropped.
    if (!readLayout(module->file, &layout)) {
        delete module;
        return failWith(kBadFormat, HMODULE(nullptr));
    }
    return module;
}

// Frees the file bytes and the resources handed out with them; null is accepted.
BOOL FreeLibrary(HMODULE module) {
    delete module;
    return 1;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    const std::vector<uint8_t>& f = module->file;
    PeLayout layout;
    size_t root;
    if (!readLayout(f, &layout) || layout.resourceAddress == 0 ||
        !layout.fileOffset(layout.resourceAddress, &root))
        return failWith(kResourceTypeNotFound, HRSRC(nullptr));
    // Three levels: type, name, language; the first two point to subdirectories, the last to data.
    size_t directory = root;
    uint32_t target = 0;
    const LPCSTR levels[3] = {type, name, nullptr};
    for (int level = 0; level < 3; ++level) {
        if (!findEntry(f, root, directory, levels[level], &target))
            return failWith(kResourceTypeNotFound, HRSRC(nullptr));
        // The high bit of the target marks a subdirectory: levels 0 and 1 must have it, level 2
        // must not.
        const bool subdirectory = (target & 0x80000000u) != 0;
        if (subdirectory != (level < 2)) return failWith(kBadFormat, HRSRC(nullptr));
        directory = root + (target & 0x7FFFFFFFu);
    }
    // Unlike the directory offsets, which count from the root, the data entry holds an image
    // address that needs the section table.
    uint32_t dataAddress, size;
    size_t dataOffset;
    if (!readU32(f, directory, &dataAddress) || !readU32(f, directory + 4, &size) ||
        !layout.fileOffset(dataAddress, &dataOffset) || dataOffset > f.size() || f.size() - dataOffset < size)
        return failWith(kBadFormat, HRSRC(nullptr));
    // Lives as long as the module, as on Windows, where it points into the mapped file.
    module->resources.emplace_back(new NativeResource{f.data() + dataOffset, size});
    return module->resources.back().get();
}

DWORD SizeofResource(HMODULE, HRSRC resource) { return resource ? resource->size : 0; }

// The bytes are already in memory, so loading gives their address and LockResource passes it on
// unchanged.
HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    return resource ? const_cast<uint8_t*>(resource->data) : nullptr;
}

LPVOID LockResource(HGLOBAL loaded) { return loaded; }

// The wide-character forms: names as the system takes them, in UTF-32 here, back to UTF-8.
DWORD GetFileAttributesW(LPCWSTR path) { return GetFileAttributesA(host::narrow(path).c_str()); }

// The narrowed temporary lives until the call returns, so its c_str() stays valid throughout.
HMODULE LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
    return LoadLibraryExA(host::narrow(path).c_str(), file, flags);
}
