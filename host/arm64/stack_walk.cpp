#include "stack_walk.h"

#include <windows.h>

void walkStack(StackWalk& walk, uintptr_t moduleBase, uintptr_t moduleEnd, const void* caller) {
    walk = {};
    walk.walked = true;
    CONTEXT context;
    RtlCaptureContext(&context);
    for (int i = 0; i < 64; ++i) {
        const DWORD64 pc = context.Pc;
        walk.lastPc = pc;
        if (pc == 0) {
            walk.problem = "the walk ran out of frames";
            return;
        }
        ++walk.frames;
        const bool inModule = pc >= moduleBase && pc < moduleEnd;
        walk.moduleFrames += inModule;
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &imageBase, nullptr);
        if (!inModule && walk.moduleFrames > 0) {
            // The first frame outside the module after it must be the host's caller.
            walk.reachedCaller =
                entry && imageBase + entry->BeginAddress == reinterpret_cast<uintptr_t>(caller);
            if (!walk.reachedCaller) walk.problem = "the frame below the module's is not the host's caller";
            return;
        }
        if (!entry) {
            // Only a leaf routine has no entry, and a leaf calls nothing: below the module's
            // frames that cannot be, so an entry missing there is a fault of the module's tables.
            if (inModule) {
                walk.problem = "a frame of the module has no unwind entry";
                return;
            }
            context.Pc = context.Lr;
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, pc, entry, &context, &handlerData, &establisher,
                         nullptr);
        if (context.Pc == pc && context.Sp == 0) {
            walk.problem = "the unwinder made no progress";
            return;
        }
    }
    walk.problem = "the walk went on for 64 frames without reaching the caller";
}
