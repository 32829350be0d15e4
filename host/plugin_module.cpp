#include "plugin_module.h"

#include "memory_hooks.h"

namespace host {

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string* error) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *error = path + ": no such file";
        return nullptr;
    }
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        *error = path + ": not a loadable Windows module (error " +
                 std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    auto entryPoint = reinterpret_cast<FilterEntryProc>(
        reinterpret_cast<void*>(GetProcAddress(module, "ENTRYPOINT")));
    if (entryPoint == nullptr) {
        FreeLibrary(module);
        *error = path + ": not a filter module (no ENTRYPOINT export)";
        return nullptr;
    }
    std::string hookError;
    if (!MemoryHooks::patch(module, &hookError)) {
        FreeLibrary(module);
        *error = path + ": " + hookError;
        return nullptr;
    }
    std::unique_ptr<PluginModule> out(new PluginModule);
    out->module_ = module;
    out->entry_ = entryPoint;
    out->path_ = path;
    return out;
}

PluginModule::~PluginModule() {
    if (module_) FreeLibrary(module_);
}

std::vector<uint8_t> PluginModule::resource(const char* type, const char* name) const {
    HRSRC found = FindResourceA(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const DWORD size = SizeofResource(module_, found);
    const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(loaded));
    if (bytes == nullptr) return {};
    return std::vector<uint8_t>(bytes, bytes + size);
}

std::vector<uint8_t> PluginModule::propertyList() const {
    return resource("PIPL", MAKEINTRESOURCEA(16000));
}

namespace {

std::string resourceId(LPCSTR id) {
    if (IS_INTRESOURCE(id)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(id));
    return id;
}

struct Enumeration {
    HMODULE module;
    std::vector<ResourceEntry>* out;
    std::string type, name;
};

BOOL CALLBACK onLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR p) {
    auto* e = reinterpret_cast<Enumeration*>(p);
    HRSRC found = FindResourceExA(module, type, name, language);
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

}  // namespace

std::vector<ResourceEntry> PluginModule::resources() const {
    std::vector<ResourceEntry> out;
    Enumeration e{module_, &out, {}, {}};
    EnumResourceTypesA(module_, onType, reinterpret_cast<LONG_PTR>(&e));
    return out;
}

FARPROC PluginModule::exportByOrdinal(WORD ordinal) const {
    return GetProcAddress(module_, MAKEINTRESOURCEA(ordinal));
}

}  // namespace host
