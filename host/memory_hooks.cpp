/*
 * Replacements for six Windows routines are written into a loaded module's import table, so that
 * its calls pass through here on their way to the system. The memory ones check most calls against
 * a map of live blocks and their lock counts, note those that do not fit, and log the outcome in
 * the ledger. Calls made in this code still go straight to Windows, because only the patched
 * module's table is changed. The map and the misuse list are shared by all patched modules and
 * last as long as the process.
 */
#include "memory_hooks.h"

#include <string.h>

#include "call_ledger.h"

namespace host {

namespace {

std::map<HGLOBAL, GlobalBlock>& blocks() {
    static std::map<HGLOBAL, GlobalBlock> instance;
    return instance;
}

std::vector<std::string>& misuseList() {
    static std::vector<std::string> instance;
    return instance;
}

intptr_t word(const void* p) { return reinterpret_cast<intptr_t>(p); }

HGLOBAL WINAPI hookGlobalAlloc(UINT flags, SIZE_T size) {
    HGLOBAL out = nullptr;
    if (!ledger().shouldFail(Op::GlobalAlloc)) {
        out = GlobalAlloc(flags, size);
        // Only a block that Windows really gave is tracked, starting with no locks.
        if (out) blocks()[out] = {size, flags, 0};
    }
    ledger().record(Op::GlobalAlloc, static_cast<intptr_t>(flags), static_cast<intptr_t>(size), word(out));
    return out;
}

LPVOID WINAPI hookGlobalLock(HGLOBAL block) {
    LPVOID out = nullptr;
    auto it = blocks().find(block);
    if (it == blocks().end()) {
        misuseList().push_back("GlobalLock of a block the module did not allocate");
    } else if (!ledger().shouldFail(Op::GlobalLock)) {
        out = GlobalLock(block);
        // Only a lock that succeeded counts, so the module owes no unlock for a failed one.
        if (out) it->second.locks += 1;
    }
    ledger().record(Op::GlobalLock, word(block), 0, word(out));
    return out;
}

BOOL WINAPI hookGlobalUnlock(HGLOBAL block) {
    BOOL out = FALSE;
    auto it = blocks().find(block);
    if (it == blocks().end() || it->second.locks == 0) {
        misuseList().push_back("GlobalUnlock of a block that is not locked");
    } else {
        it->second.locks -= 1;
        // Windows answers FALSE when the last lock is released, so a FALSE in the ledger does not
        // by itself mean failure.
        out = GlobalUnlock(block);
    }
    ledger().record(Op::GlobalUnlock, word(block), 0, out);
    return out;
}

HGLOBAL WINAPI hookGlobalHandle(LPCVOID address) {
    HGLOBAL out = nullptr;
    if (!ledger().shouldFail(Op::GlobalHandle)) out = GlobalHandle(address);
    ledger().record(Op::GlobalHandle, word(address), 0, word(out));
    return out;
}

HGLOBAL WINAPI hookGlobalFree(HGLOBAL block) {
    // GlobalFree gives null on success and the handle itself on failure. Starting from the handle
    // makes a refused free look failed to the module.
    HGLOBAL out = block;
    auto it = blocks().find(block);
    if (it == blocks().end()) {
        misuseList().push_back("GlobalFree of a block the module did not allocate");
    } else {
        if (it->second.locks != 0) misuseList().push_back("GlobalFree of a locked block");
        // With the entry gone, a second free of the same handle is noted as misuse and does not
        // reach Windows.
        blocks().erase(it);
        out = GlobalFree(block);
    }
    ledger().record(Op::GlobalFree, word(block), 0, word(out));
    return out;
}

// The box's end value is all a test can learn of how it was closed. A failed call answers 0
// without making a window, as a dialog manager without a desktop may.
INT_PTR WINAPI hookDialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM init) {
    const INT_PTR out =
        ledger().shouldFail(Op::DialogBox) ? 0 : DialogBoxParamA(instance, name, owner, proc, init);
    // A dialog named by number is logged by that number, one named by a string as 0.
    ledger().record(Op::DialogBox, IS_INTRESOURCE(name) ? reinterpret_cast<intptr_t>(name) : 0,
                    reinterpret_cast<intptr_t>(owner), out);
    return out;
}

struct Hook {
    const char* dll;
    const char* name;
    void* replacement;
};

const Hook kHooks[] = {
    {"KERNEL32.dll", "GlobalAlloc", reinterpret_cast<void*>(hookGlobalAlloc)},
    {"KERNEL32.dll", "GlobalLock", reinterpret_cast<void*>(hookGlobalLock)},
    {"KERNEL32.dll", "GlobalUnlock", reinterpret_cast<void*>(hookGlobalUnlock)},
    {"KERNEL32.dll", "GlobalHandle", reinterpret_cast<void*>(hookGlobalHandle)},
    {"KERNEL32.dll", "GlobalFree", reinterpret_cast<void*>(hookGlobalFree)},
    {"USER32.dll", "DialogBoxParamA", reinterpret_cast<void*>(hookDialogBoxParamA)},
};

}  // namespace

bool MemoryHooks::patch(HMODULE module, std::string* error) {
    // An HMODULE is the address the image is mapped at, and the offsets in its headers count from
    // there.
    uint8_t* base = reinterpret_cast<uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) {
        *error = "the module imports nothing";
        return false;
    }
    int patched = 0;
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name != 0;
         ++desc) {
        const char* dll = reinterpret_cast<char*>(base + desc->Name);
        // Two arrays run side by side: this one keeps the imported names, the other holds the
        // addresses the loader filled in. Both must advance together, or the wrong routine's slot
        // would be overwritten.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Hook& hook : kHooks) {
                // DLL names are compared without regard to case, as import tables spell them
                // differently; routine names are case-sensitive.
                if (_stricmp(dll, hook.dll) != 0 ||
                    strcmp(reinterpret_cast<char*>(byName->Name), hook.name) != 0)
                    continue;
                DWORD old;
                // The slot's page may be read-only once the module is loaded, so it is opened for
                // this one write and its old protection put back.
                VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &old);
                slots->u1.Function = reinterpret_cast<uintptr_t>(hook.replacement);
                VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
                ++patched;
            }
        }
    }
    if (patched == 0) *error = "the module imports no global-memory routine";
    return patched != 0;
}

const std::map<HGLOBAL, GlobalBlock>& MemoryHooks::liveBlocks() { return blocks(); }

std::vector<std::string>& MemoryHooks::misuse() { return misuseList(); }

// Locks are undone before each free: a block with a count of 2 gets two GlobalUnlock calls. These
// are the real routines, so neither the ledger nor the misuse list hears of them. The map is
// cleared after the loop, because erasing inside it would upset the iteration.
size_t MemoryHooks::reclaimAll() {
    size_t n = blocks().size();
    for (auto& b : blocks()) {
        while (b.second.locks-- > 0) GlobalUnlock(b.first);
        GlobalFree(b.first);
    }
    blocks().clear();
    return n;
}

}  // namespace host
