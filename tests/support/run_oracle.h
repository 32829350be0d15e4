// The pixels every run must leave, worked out from the filters' formulas and the record the
// module was given, independently of the kernels: a run that ends with noErr has the formulas'
// result in every row of the filter area and nothing changed outside it; a run that fails, is
// cancelled or is walked away from has, in every row, either the original bytes or the
// formulas' bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filter_host.h"
#include "module_facts.h"

namespace testing_support {

// The facts of the module a file carries, from its file name (test modules built from a
// filter's kernel included); null when module_facts.h has no formula for it.
const ModuleFacts* factsOfModuleFile(const std::string& path);

// The picture the module's formula makes of `before` in the area and layout `context` describes.
host::Image expectedImage(const ModuleFacts& module, const host::Image& before, const FilterRecord& context);

// Checks one run's pixels; a failure names the module, the row and the record's layout. A module
// without a formula fails every check.
::testing::AssertionResult runPixelsRight(const host::RunEpisode& episode);

// Makes every FilterHost of the process check the pixels of every run it drives.
void checkEveryRun();

}  // namespace testing_support
