// Stand-in modules for the command-line host's tests, each doing one thing a host must cope
// with and our four filters never do: FAKE_CANCEL stops its run as a user's cancel does,
// FAKE_STRAY asks for a row outside the filter area, FAKE_NO_ENTRY exports no entry at all,
// FAKE_CRASH writes to a no-access page in its first Continue, FAKE_HANG never returns from
// it, FAKE_NO_PIPL carries no property list and says so on stdout if its About is called,
// FAKE_SLOW takes a tenth of a second a row, asking the host at each whether to stop.
#include <windows.h>

#include "host_api.h"

#ifndef FAKE_NO_ENTRY

namespace {

// The run's state lives in Windows memory held in the host's data word, as small modules do.
struct RunState {
    int32 rows;
#ifdef FAKE_SLOW
    int32 done;  // rows finished
#endif
};

void requestRow(FilterRecord* record, int32 top) {
    const Rect row = {int16(top), record->filterRect.left, int16(top + 1), record->filterRect.right};
    record->inRect = record->outRect = row;
    record->maskRect = Rect{0, 0, 0, 0};
    record->inLoPlane = record->outLoPlane = 0;
    record->inHiPlane = record->outHiPlane = int16(record->planes - 1);
}

void endRun(FilterRecord* record, intptr_t* data) {
    record->inRect = record->outRect = record->maskRect = Rect{0, 0, 0, 0};
    if (*data) GlobalFree(reinterpret_cast<HGLOBAL>(*data));
    *data = 0;
}

}  // namespace

extern "C" __declspec(dllexport) void VW_CDECL
    ENTRYPOINT(int16 selector, FilterRecord* record, intptr_t* data, int16* result) {
    *result = noErr;
    if (selector == filterSelectorAbout) {
        DWORD wrote = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "About called\n", 13, &wrote, nullptr);
    } else if (selector == filterSelectorStart) {
        HGLOBAL block = GlobalAlloc(GPTR, sizeof(RunState));
        if (block == nullptr) {
            *result = memFullErr;
            return;
        }
        reinterpret_cast<RunState*>(block)->rows = record->filterRect.bottom - record->filterRect.top;
        *data = reinterpret_cast<intptr_t>(block);
#ifdef FAKE_STRAY
        requestRow(record, record->filterRect.bottom);  // one row below the area
#else
        requestRow(record, record->filterRect.top);
#endif
    } else if (selector == filterSelectorContinue) {
        const RunState* state = reinterpret_cast<const RunState*>(*data);
#ifdef FAKE_SLOW
        if (record->progressProc && state) record->progressProc(state->done + 1, state->rows + 1);
#else
        if (record->progressProc && state) record->progressProc(1, state->rows + 1);
#endif
#ifdef FAKE_CANCEL
        *result = userCanceledErr;
#endif
#ifdef FAKE_CRASH
        // A page that may not be touched (address 0 is readable under some Windows emulations).
        int32* volatile guarded =
            static_cast<int32*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
        *guarded = 1;
#endif
#ifdef FAKE_HANG
        for (;;) Sleep(1000);
#endif
#ifdef FAKE_SLOW
        RunState* run = reinterpret_cast<RunState*>(*data);
        Sleep(100);
        if (record->abortProc && record->abortProc()) {
            *result = userCanceledErr;
        } else if (run && ++run->done < run->rows) {
            requestRow(record, record->filterRect.top + run->done);
            return;
        }
#endif
        endRun(record, data);
    }
}

#endif
