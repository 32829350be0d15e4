/*
 * Loads the host DLL at run time and fills a PspiHost with its entry points, stopping at the first
 * step that fails and leaving that step's message in error.
 */
#include "pspi_host.h"

namespace realhost {

namespace {

// F is deduced from the PspiHost field, so the field's declaration alone decides how the export is
// called.
template <typename F>
bool resolve(HMODULE dll, const char* name, F* into, std::string* error) {
    FARPROC p = GetProcAddress(dll, name);
    if (p == nullptr) {
        *error = std::string("the host DLL does not export ") + name;
        return false;
    }
    *into = reinterpret_cast<F>(reinterpret_cast<void*>(p));
    return true;
}

}  // namespace

bool loadPspiHost(const std::wstring& path, PspiHost* host, std::string* error) {
    host->dll = LoadLibraryW(path.c_str());
    if (host->dll == nullptr) {
        *error = "cannot load the host DLL (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // && stops at the first missing export: error names that one, and the pointers after it keep
    // their earlier value, null in a fresh PspiHost.
    return resolve(host->dll, "pspiGetVersion", &host->getVersion, error) &&
           resolve(host->dll, "pspiSetPath", &host->setPath, error) &&
           resolve(host->dll, "pspiPlugInEnumerate", &host->enumerate, error) &&
           resolve(host->dll, "pspiSetImage", &host->setImage, error) &&
           resolve(host->dll, "pspiSetRoi", &host->setRoi, error) &&
           resolve(host->dll, "pspiSetProgressCallBack", &host->setProgressCallBack, error) &&
           resolve(host->dll, "pspiPlugInLoad", &host->load, error) &&
           resolve(host->dll, "pspiPlugInExecute", &host->execute, error) &&
           resolve(host->dll, "pspiPlugInAbout", &host->about, error);
}

}  // namespace realhost
