// The pixels every run must leave, worked out from the filters' formulas and the record the
// module was given, independently of the kernels: a run that ends with noErr has the formulas'
// result in every row of the filter area and nothing changed outside it; a run that fails, is
// cancelled or is walked away from has, in every row, either the original bytes or the
// formulas' bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "filter_host.h"

namespace testing_support {

enum class Filter { Unknown, Swapeye, Lumafold, Checkerveil, Rowveil };

// The filter a module file carries, from its file name (test modules built from a filter's
// kernel included).
Filter filterOfModule(const std::string& path);

// The picture the filter makes of `before` in the area and layout `context` describes.
host::Image expectedImage(Filter filter, const host::Image& before, const FilterRecord& context);

// Checks one run's pixels; a failure names the module, the row and the record's layout.
::testing::AssertionResult runPixelsRight(const host::RunEpisode& episode);

// Makes every FilterHost of the process check the pixels of every run it drives.
void checkEveryRun();

}  // namespace testing_support
