// The host's way in: selector dispatch around the FilterGlobals record, plus the Windows entry.
#include <string.h>
#include <windows.h>

#include "framework.h"

void* moduleInstance = nullptr;

const SelectorHandler selectorHandlers[5] = {onParameters, onPrepare, onStart, onContinue, onFinish};

// A host's handle memory holds whatever it held before; start the record in a known state so
// the scratch slots are empty and the mask window is not moved.
static void clearNewGlobals(FilterGlobals* globals) {
    int16* result = globals->result;
    FilterRecord* filterRecord = globals->filterRecord;
    memset(globals, 0, sizeof(*globals));
    globals->result = result;
    globals->filterRecord = filterRecord;
}

FilterGlobals* acquireGlobals(int16* result, FilterRecord* filterRecord, HandleProcs* handleProcs, int32 size,
                              intptr_t* data, GlobalsInitializer initialize) {
    Handle handle = reinterpret_cast<Handle>(*data);
    const bool created = handle == nullptr;
    if (created) {
        handle = newHandle(handleProcs, size);
        if (handle == nullptr) return nullptr;
    }
    FilterGlobals* globals = static_cast<FilterGlobals*>(lockHandle(handleProcs, handle, true));
    if (globals == nullptr) {
        if (created) disposeHandle(handleProcs, handle);
        return nullptr;
    }
    globals->result = result;
    *result = noErr;
    globals->filterRecord = filterRecord;
    if (created) {
        initialize(globals);
        *data = reinterpret_cast<intptr_t>(handle);
    }
    return globals;
}

void releaseGlobals(FilterGlobals* globals, intptr_t* data) {
    Handle handle = reinterpret_cast<Handle>(*data);
    if (handle) unlockHandle(globals->filterRecord->handleProcs, handle);
}

extern "C" void VW_CDECL ENTRYPOINT(int16 selector, void* record, intptr_t* data, int16* result) {
    if (selector == filterSelectorAbout) {
        // Hosts read the result word after About too, and some set it non-zero first: a box
        // that opened and closed is a success, one that could not be shown is not.
        const bool shown = onAbout();
        if (result) *result = shown ? noErr : errAboutBoxNotShown;
        return;
    }
    FilterRecord* filterRecord = static_cast<FilterRecord*>(record);
    FilterGlobals* globals = acquireGlobals(result, filterRecord, filterRecord->handleProcs,
                                            sizeof(FilterGlobals), data, clearNewGlobals);
    if (globals == nullptr) {
        *result = memFullErr;
        return;
    }
    ensureParameters(globals);
    if (*globals->result == noErr) {
        if (selector >= filterSelectorParameters && selector <= filterSelectorFinish)
            selectorHandlers[selector - 1](globals);
        else
            *globals->result = filterBadParameters;
    }
    releaseGlobals(globals, data);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) moduleInstance = instance;
    return TRUE;
}

// Exported for hosts that look for it; nothing in the module uses it.
extern "C" INT_PTR CALLBACK DissolveProc(HWND, UINT, WPARAM, LPARAM) { return TRUE; }
