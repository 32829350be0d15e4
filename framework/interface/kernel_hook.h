// What a filter's kernel sees of the framework: the records it reads and the one hook it
// defines. The row driver calls filterRow once per row step with `row` and `lastColumn` set and
// the delivered row in the FilterRecord's inData and outData; the kernel writes outData only,
// keeps no state and cannot fail. The driver, scratch set and entry are not for kernels.
#pragma once

#include "host_api.h"
#include "state_records.h"

// The deliverable's kernel: transforms the one delivered row in outData.
void filterRow(FilterGlobals* globals);
