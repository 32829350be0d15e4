// The few Windows calls that our portable code's tests make, for the native Linux builds that run
// them under AddressSanitizer: page-granular memory with no-access guard pages (VirtualAlloc and
// VirtualProtect over mmap and mprotect), file attributes, and reading a module file's resources
// as data, without loading it (the resource directory of the PE file walked by hand).
// Only what those tests use, with the same meaning; anything else fails to compile.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define WINAPI

typedef int BOOL;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef DWORD* PDWORD;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef const char* LPCSTR;
typedef const wchar_t* LPCWSTR;
typedef char* LPSTR;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef struct NativeModule* HMODULE;
typedef struct NativeResource* HRSRC;

#define MEM_COMMIT 0x1000u
#define MEM_RESERVE 0x2000u
#define MEM_RELEASE 0x8000u
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u

#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u

#define LOAD_LIBRARY_AS_DATAFILE 0x02u
#define ERROR_INVALID_EXE_SIGNATURE 191u
#define ERROR_BAD_EXE_FORMAT 193u
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))

DWORD GetLastError();

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect);
BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD protect, PDWORD oldProtect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type);

DWORD GetFileAttributesA(LPCSTR path);
DWORD GetFileAttributesW(LPCWSTR path);

// Only LOAD_LIBRARY_AS_DATAFILE: the file is read, nothing of it runs.
HMODULE LoadLibraryExA(LPCSTR path, HANDLE file, DWORD flags);
HMODULE LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// Names and types by number or by name, names matched without regard to case; the first language.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
