/*
 * Turns a path into a parsed property list by steps that each have their own reason for failing:
 * the name, the file's attributes, the mapping as data, the search for the resource, the parse.
 * The first step that fails leaves its one line in `error` and the later ones are skipped.
 */
#include "module_file.h"
#include "commands.h"

#include <windows.h>

#include "file_access.h"
#include "system_text.h"

namespace cli {

namespace {

const WORD kPropertyListId = 16000;

}  // namespace

bool readModuleProperties(const std::string& path, PropertyList* out, std::string* error) {
    if (!checkUsableName(path, error)) return false;
    const std::wstring wide = host::widen(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    // Asked before the load, so that a missing file or a folder gets its own reason and not "not a
    // Windows module".
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail(error, path + ": " + host::systemErrorText(GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(error, path + ": is a folder, not a module");
    // As data only: the module's entry routine is not called and nothing is bound.
    HMODULE module = LoadLibraryExW(host::modulePath(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        if (code == ERROR_BAD_EXE_FORMAT || code == ERROR_INVALID_EXE_SIGNATURE)
            return fail(error, path + ": not a Windows module");
        return fail(error, path + ": not a Windows module (" + host::systemErrorText(code) + ")");
    }
    bool ok = false;
    // Resource type names are matched without regard to case, as hosts do ("PIPL", "PiPL").
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kPropertyListId), "PIPL");
    if (found == nullptr) {
        fail(error, path + ": not a filter module (no property list, resource PIPL 16000)");
    } else {
        const DWORD size = SizeofResource(module, found);
        HGLOBAL loaded = LoadResource(module, found);
        // These bytes lie inside the mapped module and are not a copy: they are parsed before
        // FreeLibrary, which ends their life. No branch returns early, so the mapping is released
        // on failure too.
        const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(loaded));
        if (bytes == nullptr) {
            fail(error, path + ": cannot read its property list");
        } else if (!parsePropertyList(bytes, size, out, error)) {
            *error = path + ": bad property list: " + *error;
        } else {
            ok = true;
        }
    }
    FreeLibrary(module);
    return ok;
}

}  // namespace cli
