// Windows global memory as a module sees it through its import table: every call recorded,
// every block tracked, and any call failable on a test's word. The About box's DialogBoxParamA
// goes through the ledger too, for the value the box ended with, and can be failed the same way.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace host {

struct GlobalBlock {
    SIZE_T size;
    UINT flags;
    int locks;
};

class MemoryHooks {
public:
    // Sends the module's GlobalAlloc, GlobalLock, GlobalUnlock, GlobalHandle and GlobalFree
    // through our wrappers. False when its import table names none of them.
    static bool patch(HMODULE module, std::string* error);

    static const std::map<HGLOBAL, GlobalBlock>& liveBlocks();
    static std::vector<std::string>& misuse();
    // Frees every block still live, as the process would lose them; returns how many.
    static size_t reclaimAll();
};

}  // namespace host
