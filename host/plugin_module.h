// A filter module loaded the way a host loads it: the DLL, its entry, its resources.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "host_api.h"

namespace host {

struct ResourceEntry {
    std::string type;  // a name, or "#N" for a numbered type
    std::string name;  // likewise
    WORD language;
    DWORD size;
};

// "dialog", "bitmap", ... for a numbered standard type; the name itself otherwise.
std::string resourceTypeName(const std::string& type);

class PluginModule {
public:
    // Null with a one-line reason when the file is not a loadable filter module.
    static std::unique_ptr<PluginModule> load(const std::string& path, std::string* error);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    HMODULE handle() const { return module_; }
    FilterEntryProc entry() const { return entry_; }
    const std::string& path() const { return path_; }

    // Raw bytes of resource "PIPL" 16000; empty when the module has none.
    std::vector<uint8_t> propertyList() const;
    std::vector<uint8_t> resource(const char* type, const char* name) const;
    std::vector<ResourceEntry> resources() const;
    // The resources of a module file, read without running any of its code.
    static bool resourcesOf(const std::string& path, std::vector<ResourceEntry>* out, std::string* error);
    FARPROC exportByOrdinal(WORD ordinal) const;

private:
    PluginModule() = default;
    HMODULE module_ = nullptr;
    FilterEntryProc entry_ = nullptr;
    std::string path_;
};

}  // namespace host
