// The benchmark's do-nothing kernel: a module that runs the whole framework and leaves every
// row as delivered, to measure what the host and the framework cost without any pixel work.
#include "framework.h"

void filterRow(FilterGlobals*) {}
