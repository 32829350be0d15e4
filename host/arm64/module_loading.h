// Loads a module as a host does, at its preferred base or, on request, away from it: the range
// the module would like is taken first, so the loader has to map it elsewhere and apply its
// relocations.
#pragma once

#include <windows.h>

#include "filter_run.h"

struct ModuleLoad {
    HMODULE handle;
    LoadedModule module;
    uintptr_t preferredBase;  // the image base its headers name
    void* blocker;            // the range held so that the module cannot have its preferred base
    const char* problem;      // why it could not be loaded; null when it was
};

ModuleLoad loadModule(const char* path, bool awayFromPreferredBase);
void unloadModule(ModuleLoad& load);
