/*
 * Loading a filter DLL finds its entry routine and diverts its memory calls before the host can
 * call that entry; the resulting object owns the module and unloads it when destroyed. Resources
 * are listed from the loaded module or from a file opened as data, both by one walk through types,
 * names and languages whose nested callbacks share a struct. Handles and routine addresses given
 * out hold only while the object lives, but resource bytes are copies.
 */
#include "plugin_module.h"

#include "memory_hooks.h"
#include "system_text.h"

#include <stdlib.h>

namespace host {

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string* error) {
    // The name is UTF-8: any name the file system holds can be loaded.
    const std::wstring wide = widen(path);
    // Checked first because the loader reports a missing file and a missing dependency with the
    // same error.
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *error = path + ": no such file";
        return nullptr;
    }
    // With this flag the search for the module's own DLLs begins in its folder, which requires a
    // full path; modulePath supplies one.
    HMODULE module = LoadLibraryExW(modulePath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        *error = path + ": cannot be loaded as a Windows module: " + systemErrorText(GetLastError());
        return nullptr;
    }
    auto entryPoint =
        reinterpret_cast<FilterEntryProc>(reinterpret_cast<void*>(GetProcAddress(module, "ENTRYPOINT")));
    if (entryPoint == nullptr) {
        // No object owns the module yet, so it has to be released by hand.
        FreeLibrary(module);
        *error = path + ": not a filter module (no ENTRYPOINT export)";
        return nullptr;
    }
    // A module that uses only the host's suites imports no global-memory routine; it loads
    // all the same, with nothing of Windows' memory to watch.
    std::string hookError;
    // The module's start-up code has already run inside LoadLibraryExW, so global memory it took
    // there is not tracked.
    MemoryHooks::patch(module, &hookError);
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<PluginModule> out(new PluginModule);
    out->module_ = module;
    out->entry_ = entryPoint;
    out->path_ = path;
    return out;
}

PluginModule::~PluginModule() {
    if (module_) FreeLibrary(module_);
}

// Copies the bytes, so the result outlives the module. A resource that cannot be found or loaded
// gives an empty vector.
std::vector<uint8_t> PluginModule::resource(const char* type, const char* name) const {
    HRSRC found = FindResourceA(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const DWORD size = SizeofResource(module_, found);
    const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(loaded));
    if (bytes == nullptr) return {};
    return std::vector<uint8_t>(bytes, bytes + size);
}

std::vector<uint8_t> PluginModule::propertyList() const { return resource("PIPL", MAKEINTRESOURCEA(16000)); }

namespace {

std::string resourceId(LPCSTR id) {
    // Windows passes a numbered id as a small integer in the pointer, which must not be read as a
    // string: 16000 becomes "#16000".
    if (IS_INTRESOURCE(id)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(id));
    return id;
}

// Carries the walk's position: onType sets the type and onName the name, for onLanguage to put in
// each entry.
struct Enumeration {
    HMODULE module;
    std::vector<ResourceEntry>* out;
    std::string type, name;
};

BOOL CALLBACK onLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR p) {
    auto* e = reinterpret_cast<Enumeration*>(p);
    HRSRC found = FindResourceExA(module, type, name, language);
    // A resource in two languages gives two entries with the same type and name.
    e->out->push_back({e->type, e->name, language, found ? SizeofResource(module, found) : 0});
    return TRUE;
}

BOOL CALLBACK onName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR p) {
    auto* e = reinterpret_cast<Enumeration*>(p);
    e->name = resourceId(name);
    EnumResourceLanguagesA(module, type, name, onLanguage, p);
    return TRUE;
}

BOOL CALLBACK onType(HMODULE module, LPSTR type, LONG_PTR p) {
    auto* e = reinterpret_cast<Enumeration*>(p);
    e->type = resourceId(type);
    EnumResourceNamesA(module, type, onName, p);
    return TRUE;
}

// The struct can live on the stack because the enumeration ends before EnumResourceTypesA returns.
std::vector<ResourceEntry> enumerate(HMODULE module) {
    std::vector<ResourceEntry> out;
    Enumeration e{module, &out, {}, {}};
    EnumResourceTypesA(module, onType, reinterpret_cast<LONG_PTR>(&e));
    return out;
}

}  // namespace

std::vector<ResourceEntry> PluginModule::resources() const { return enumerate(module_); }

bool PluginModule::resourcesOf(const std::string& path, std::vector<ResourceEntry>* out, std::string* error) {
    // As a data file: none of the module's code runs.
    HMODULE data = LoadLibraryExW(modulePath(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (data == nullptr) {
        *error =
            path + ": not a Windows module with resources (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    *out = enumerate(data);
    // The entries hold their own strings, so they stay valid after the file is released.
    FreeLibrary(data);
    return true;
}

namespace {

// The index is the type number; null marks a number without a name here.
const char* const kTypeNames[] = {nullptr,  "cursor",          "bitmap",         "icon",  "menu",
                                  "dialog", "strings",         "font dir",       "font",  "accelerators",
                                  "data",   "message table",   "cursor group",   nullptr, "icon group",
                                  nullptr,  "version",         "dialog include", nullptr, "plug and play",
                                  "VxD",    "animated cursor", "animated icon",  "HTML",  "manifest"};

}  // namespace

// "#5" gives "dialog". "#13" has a null entry and "#25" lies past the table's last index, 24, so
// both come back unchanged, as does a type that has a real name.
std::string resourceTypeName(const std::string& type) {
    if (type.size() < 2 || type[0] != '#') return type;
    const unsigned long n = strtoul(type.c_str() + 1, nullptr, 10);
    if (n < sizeof kTypeNames / sizeof kTypeNames[0] && kTypeNames[n]) return kTypeNames[n];
    return type;
}

FARPROC PluginModule::exportByOrdinal(WORD ordinal) const {
    // GetProcAddress takes an ordinal in place of the name pointer, and gives null if the module
    // exports nothing under it.
    return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal));
}

}  // namespace host
