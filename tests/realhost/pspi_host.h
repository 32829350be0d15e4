// The third-party host DLL's C interface, declared by us from its documented functions, and
// loaded at run time: every function is cdecl, every result 0 on success.
#pragma once

#include <windows.h>

#include <string>

namespace realhost {

// Picture types the host accepts in pspiSetImage.
enum PictureType { kBgr = 0, kBgra = 1, kRgb = 2, kRgba = 3, kGray = 4, kGraya = 5 };

// The host's own result codes.
enum HostCode {
    kHostOk = 0,
    kHostNotLoaded = 1,
    kHostBadEntry = 2,
    kHostCancelled = 5,  // any non-zero result from the filter
    kHostFilterCrashed = 6,
    kHostBadImage = 10,
    kHostOutOfMemory = 11,
    kHostBadParameter = 14,
    kHostBadImageType = 15,
};

typedef void(__cdecl* EnumerateCallback)(const char* category, const char* name, const char* entry,
                                         const wchar_t* file);
typedef void(__cdecl* ProgressCallback)(unsigned done, unsigned total);

struct PspiHost {
    HMODULE dll = nullptr;
    const char*(__cdecl* getVersion)(void) = nullptr;
    int(__cdecl* setPath)(const wchar_t* folder) = nullptr;
    int(__cdecl* enumerate)(EnumerateCallback callback, bool recurse) = nullptr;
    int(__cdecl* setImage)(int type, int width, int height, void* pixels, int stride, void* alpha,
                           int alphaStride) = nullptr;
    int(__cdecl* setRoi)(int top, int left, int bottom, int right) = nullptr;
    int(__cdecl* setProgressCallBack)(ProgressCallback callback) = nullptr;
    int(__cdecl* load)(const wchar_t* file) = nullptr;
    int(__cdecl* execute)(HWND parent) = nullptr;
    int(__cdecl* about)(HWND parent) = nullptr;
};

// Loads the DLL and resolves every function; on failure says which and returns false.
bool loadPspiHost(const std::wstring& path, PspiHost* host, std::string* error);

}  // namespace realhost
