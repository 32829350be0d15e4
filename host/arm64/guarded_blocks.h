// Memory the host hands the module: each block ends where a no-access page begins, so a write
// (or read) past its end faults at once instead of going unnoticed.
#pragma once

#include <stddef.h>

void* guardedAlloc(size_t bytes);  // zero-filled; null when there is no memory
void guardedFree(void* block);     // null is ignored
// Input rows are read-only to the module: a write to them faults.
void guardedReadOnly(void* block);
