/*
 * Loads a module and finds its entry, first reading the file's headers to learn which address
 * range it prefers. To force relocation, that range is reserved before the loader runs. What was
 * acquired stays in the ModuleLoad until unloadModule releases it.
 */
#include "module_loading.h"

namespace {

// The image base and size the file's headers name, read from the file itself.
bool preferredRange(const char* path, uintptr_t& base, uintptr_t& size) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    unsigned char head[1024];
    DWORD got = 0;
    // A file shorter than 1024 bytes is refused, so the header checks below never look at unread
    // bytes.
    const bool read = ReadFile(file, head, sizeof head, &got, nullptr) && got == sizeof head;
    CloseHandle(file);
    if (!read) return false;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head);
    // The sign is tested before the cast, which would turn a negative offset into a huge one. The
    // NT headers must lie wholly within the bytes read.
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > sizeof head)
        return false;
    const IMAGE_NT_HEADERS64* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return false;
    base = static_cast<uintptr_t>(nt->OptionalHeader.ImageBase);
    size = nt->OptionalHeader.SizeOfImage;
    return true;
}

// Reads the headers of the mapped image, which start at the module handle's address.
uintptr_t imageSize(HMODULE module) {
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const IMAGE_NT_HEADERS64* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS64*>(reinterpret_cast<const char*>(module) + dos->e_lfanew);
    return nt->OptionalHeader.SizeOfImage;
}

}  // namespace

ModuleLoad loadModule(const char* path, bool away) {
    ModuleLoad load = {};
    uintptr_t size = 0;
    if (!preferredRange(path, load.preferredBase, size)) {
        load.problem = "the module's headers could not be read";
        return load;
    }
    if (away) {
        // Reserving takes address space without committing memory, which is enough to keep the
        // loader out.
        load.blocker =
            VirtualAlloc(reinterpret_cast<void*>(load.preferredBase), size, MEM_RESERVE, PAGE_NOACCESS);
        if (!load.blocker) {
            load.problem = "the module's preferred range could not be taken first";
            return load;
        }
    }
    load.handle = LoadLibraryA(path);
    if (!load.handle) {
        load.problem = away ? "the loader did not load the module away from its preferred base"
                            : "the loader did not load the module";
        // Releases the blocker, which may be held although nothing was loaded.
        unloadModule(load);
        return load;
    }
    load.module.base = reinterpret_cast<uintptr_t>(load.handle);
    load.module.end = load.module.base + imageSize(load.handle);
    load.module.entry = reinterpret_cast<FilterEntryProc>(GetProcAddress(load.handle, "ENTRYPOINT"));
    // From here on a problem leaves the module loaded, so the caller still has to unload it.
    if (!load.module.entry) {
        load.problem = "the module has no ENTRYPOINT";
    } else if (away && load.module.base == load.preferredBase) {
        load.problem = "the module was loaded at its preferred base although that was taken";
    }
    return load;
}

// Takes a partly filled load, and a second call does nothing because both fields are cleared.
void unloadModule(ModuleLoad& load) {
    if (load.handle) FreeLibrary(load.handle);
    if (load.blocker) VirtualFree(load.blocker, 0, MEM_RELEASE);
    load.handle = nullptr;
    load.blocker = nullptr;
}
